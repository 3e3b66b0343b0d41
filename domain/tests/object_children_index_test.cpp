// The index of the objects' children against the walk over every object: told of the objects a
// write touched, it is the one read afresh and gives the subtrees the walk gives, both on its own
// and as the browser host keeps it from what its steps are heard writing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/browser_host/host_write_watch.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/objects/object_children_index.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/world/starter_world.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {
namespace {

// The ids whose subtrees are compared: the tree's objects, a parent that is not there and an id
// that is nothing.
const std::vector<std::string> kRoots = {"a", "b", "c", "d", "e", "s", "gone", "nothing"};

ObjectChildrenIndex read_afresh(const Json& state) {
  ObjectChildrenIndex index;
  index.rebuild(state);
  return index;
}

// Each subtree of `roots`, one by one and all at once, as the index gives it and as the walk does.
void expect_walked_subtrees(const ObjectChildrenIndex& index, const Json& state, const std::vector<std::string>& roots,
                            const std::string& context) {
  const EffectiveParentWalk walk(state);
  for (const std::string& root : roots) EXPECT_EQ(index.subtree(root), walk.subtree(root)) << context << " " << root;
  EXPECT_EQ(index.subtree(roots), walk.subtree(roots)) << context;
  for (const std::string& ancestor : roots)
    for (const std::string& id : roots)
      EXPECT_EQ(index.within(ancestor, id), walk.within(ancestor, id)) << context << " " << id << " in " << ancestor;
}

// a ← b ← c, a ← d, e at the top; "s" spawned under b; and "x" hanging from "gone", which is
// no object.
Json small_state() {
  return parse(R"({
    "document": {"objects": {
      "a": {"id": "a"}, "b": {"id": "b", "parent_id": "a"}, "c": {"id": "c", "parent_id": "b"},
      "d": {"id": "d", "parent_id": "a"}, "e": {"id": "e"}, "x": {"id": "x", "parent_id": "gone"}}},
    "runtime_spawned": {"s": {"id": "s", "parent_id": "b"}},
    "runtime_objects": {"c": {"transform": {}}}})");
}

TEST(ObjectChildrenIndex, ToldOfTheObjectsWrittenItIsTheIndexReadAfresh) {
  struct Case {
    const char* name;
    std::function<void(Json&)> write;
    std::vector<std::string> told;  // the objects the write touched
  };
  const Case cases[] = {
      {"a stored object added", [](Json& s) { s["document"]["objects"]["f"] = parse(R"({"parent_id": "c"})"); }, {"f"}},
      {"a stored object removed, its children left hanging from its id",
       [](Json& s) { s["document"]["objects"].erase("b"); }, {"b"}},
      {"an object spawned", [](Json& s) { s["runtime_spawned"]["t"] = parse(R"({"parent_id": "e"})"); }, {"t"}},
      {"a spawned object standing in for a stored one",
       [](Json& s) { s["runtime_spawned"]["d"] = parse(R"({"parent_id": "e"})"); }, {"d"}},
      {"a spawned value that is no object, over a stored one",
       [](Json& s) { s["runtime_spawned"]["d"] = 5; }, {"d"}},
      {"a spawned value that is no object, alone", [](Json& s) { s["runtime_spawned"]["s"] = "s"; }, {"s"}},
      {"a spawned object removed", [](Json& s) { s["runtime_spawned"].erase("s"); }, {"s"}},
      {"reparented at run time", [](Json& s) { s["runtime_objects"]["c"]["parent_id"] = "e"; }, {"c"}},
      {"taken to the top by a null parent", [](Json& s) { s["runtime_objects"]["b"]["parent_id"] = nullptr; }, {"b"}},
      {"a parent that is no text", [](Json& s) { s["runtime_objects"]["b"]["parent_id"] = 3; }, {"b"}},
      {"a parent deleted, its children left hanging from its id",
       [](Json& s) { s["runtime_objects"]["b"]["deleted"] = true; }, {"b"}},
      {"deleted false, and deleted not a boolean",
       [](Json& s) {
         s["runtime_objects"]["b"]["deleted"] = false;
         s["runtime_objects"]["d"]["deleted"] = 1;
       },
       {"b", "d"}},
      {"a runtime entry that is no object", [](Json& s) { s["runtime_objects"]["c"] = true; }, {"c"}},
      {"a runtime entry removed, the parent it gave with it",
       [](Json& s) {
         s["runtime_objects"]["c"]["parent_id"] = "e";
         s["runtime_objects"].erase("c");
       },
       {"c"}},
      {"a stored object that is no object", [](Json& s) { s["document"]["objects"]["c"] = Json::array(); }, {"c"}},
      {"a parent cycle", [](Json& s) { s["runtime_objects"]["a"]["parent_id"] = "c"; }, {"a"}},
      {"moved under the object that hung from nothing",
       [](Json& s) { s["runtime_objects"]["e"]["parent_id"] = "x"; }, {"e"}},
      {"told of an object that did not change, and of one that is nothing",
       [](Json&) {}, {"a", "nothing"}},
  };
  for (const Case& c : cases) {
    Json state = small_state();
    ObjectChildrenIndex index = read_afresh(state);
    expect_walked_subtrees(index, state, kRoots, std::string(c.name) + ", before");
    c.write(state);
    for (const std::string& id : c.told) index.refresh(state, id);
    EXPECT_TRUE(index == read_afresh(state)) << c.name;
    expect_walked_subtrees(index, state, kRoots, c.name);
  }
}

// One index told of a long run of writes, one after another: objects moved again and again, moved
// back, taken away and brought back, past as many objects read again as the whole scene holds.
// Each answer is the one read afresh; a copy taken midway answers for its own state after that
// state is gone and another took its place.
TEST(ObjectChildrenIndex, ToldOfManyWritesInTurnItIsTheIndexReadAfresh) {
  Json state = small_state();
  for (int i = 0; i < 60; ++i) state["document"]["objects"]["n" + std::to_string(100 + i)] = parse(R"({"parent_id": "a"})");
  ObjectChildrenIndex index = read_afresh(state);
  std::vector<std::string> roots = kRoots;
  for (int i = 0; i < 60; i += 7) roots.push_back("n" + std::to_string(100 + i));
  std::optional<ObjectChildrenIndex> copy;
  std::optional<Json> copied_state;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 60; ++i) {
      const std::string id = "n" + std::to_string(100 + i);
      const std::string parent = "n" + std::to_string(100 + (i * 7 + round) % 60);
      if ((i + round) % 5 == 0) state["runtime_spawned"].erase(id);
      if ((i + round) % 5 == 1) state["runtime_spawned"][id] = parse(R"({"parent_id": "e"})");
      if ((i + round) % 5 == 2) state["runtime_objects"][id] = Json{{"parent_id", parent}};
      if ((i + round) % 5 == 3) state["runtime_objects"].erase(id);
      if ((i + round) % 5 == 4) state["runtime_objects"][id] = parse(R"({"deleted": true})");
      index.refresh(state, id);
      if (i % 20 == 19) {
        const std::string context = "round " + std::to_string(round) + " at " + id;
        ASSERT_TRUE(index == read_afresh(state)) << context;
        expect_walked_subtrees(index, state, roots, context);
      }
      if (round == 1 && i == 30) {
        copy = index;
        copied_state = state;
      }
    }
  }
  // The state the copy was taken of, and the one the index follows, both replaced whole.
  const Json kept_state = *copied_state;
  copied_state = small_state();
  state = small_state();
  EXPECT_TRUE(*copy == read_afresh(kept_state));
  expect_walked_subtrees(*copy, kept_state, roots, "the copy");
  index.rebuild(state);
  EXPECT_TRUE(index == read_afresh(small_state()));
}

// A storable lamp with a wick in it and a shade on the wick, and a crate and a shelf, in the
// starter world's scene; the game master hosts it.
Json hosted_world() {
  Json document = build_starter_world_document();
  const std::string scene = document["scene_presets"].begin().key();
  const std::string root = document["root_object_id"];
  const auto group = [&](const std::string& id, const std::string& parent) {
    return Json{{"id", id}, {"name", id}, {"kind", "group"}, {"parent_id", parent}, {"scene_id", scene},
                {"transform", parse(R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})")}};
  };
  Json lamp = group("object.lamp", root);
  lamp["components"] = Json{{"interaction", Json{{"storable", true}}}};
  document["objects"]["object.lamp"] = lamp;
  document["objects"]["object.wick"] = group("object.wick", "object.lamp");
  document["objects"]["object.shade"] = group("object.shade", "object.wick");
  document["objects"]["object.crate"] = group("object.crate", root);
  document["objects"]["object.shelf"] = group("object.shelf", root);
  return document;
}

struct HostedObjectChildren : ::testing::Test {
  BrowserHost host;
  support::SeededRandomSource random{23};
  std::int64_t now = t0;
  std::vector<std::string> roots;

  void SetUp() override {
    Json state = session_state_from_draft("local_preview_children", "world_children", "", "local-author", "試遊",
                                          hosted_world(), random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random).has_value());
    auto opened = open_browser_host(std::move(state), true);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    host = std::move(*opened);
    roots = {*support::json_string_member(host.read_state()["document"], "root_object_id"),
             "object.lamp", "object.wick", "object.crate", "object.shelf", "object.spawned", "object.none"};
  }
  void command(std::string_view type, Json payload) {
    now += 1000;
    const Json operation = envelope("children-" + std::to_string(now), type, std::move(payload), host.read_state());
    auto ack = submit_browser_host_operation(host, "local-author", operation, now, false, random);
    ASSERT_TRUE(ack.has_value()) << type << " " << ack.error().message;
  }
  // The index a step under way reads, and the subtrees read through it.
  void expect_kept_mid_step(const std::string& context) {
    const Json& state = host.read_state();
    const ObjectChildrenIndex* kept = kept_object_children(state);
    ASSERT_NE(kept, nullptr) << context;
    EXPECT_TRUE(*kept == read_afresh(state)) << context;
    expect_walked_subtrees(*kept, state, roots, context);
    EXPECT_EQ(effective_subtree(state, "object.crate"), EffectiveParentWalk(state).subtree("object.crate")) << context;
    const EffectiveTree tree(state);
    const EffectiveParentWalk walk(state);
    EXPECT_EQ(tree.subtree(roots), walk.subtree(roots)) << context;
    for (const std::string& ancestor : roots)
      for (const std::string& id : roots)
        EXPECT_EQ(tree.within(ancestor, id), walk.within(ancestor, id)) << context << " " << id << " in " << ancestor;
  }
  // A watched step whose work may write the document writes it, and stands.
  void write_document(const std::string& context, const std::function<void(Json&)>& write) {
    const HostWriteWatch watch(host);
    Json& state = host.writable_state();
    StateRollback work(state, false, true);
    write(state);
    expect_kept_mid_step(context);
    work.settle();
  }
  // A command as the game master sends it, answered or refused.
  DomainResult<Json> submit(std::string_view type, Json payload) {
    now += 1000;
    const Json operation = envelope("children-" + std::to_string(now), type, std::move(payload), host.read_state());
    return submit_browser_host_operation(host, "local-author", operation, now, false, random);
  }
  // The object's runtime entry, for writing.
  Json& runtime_entry(const std::string& id) {
    return (*entry_for_write(host.writable_state(), "runtime_objects", id))[id];
  }
};

// After every step, and whenever a step under way asks, the host's index is the one read afresh
// from the state, whether the step was a command, a watched write of entries, of the whole map
// or of the document, a work refused and put back, a write no step heard or the state replaced.
TEST_F(HostedObjectChildren, TheHostsIndexFollowsEveryWrite) {
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"an item collected through the host's entry", [&] { command("item.collect", {{"object_id", "object.lamp"}}); }},
      {"the item put back", [&] { command("item.reset", {{"object_id", "object.lamp"}}); }},
      {"a watched step reparenting, spawning and deleting",
       [&] {
         const HostWriteWatch watch(host);
         runtime_entry("object.crate")["parent_id"] = "object.shelf";
         expect_kept_mid_step("the crate on the shelf");
         (*entry_for_write(host.writable_state(), "runtime_spawned", "object.spawned"))["object.spawned"] =
             Json{{"id", "object.spawned"}, {"kind", "group"}, {"parent_id", "object.crate"}};
         expect_kept_mid_step("an object spawned on the crate");
         (*entry_for_write(host.writable_state(), "runtime_spawned", "object.wick"))["object.wick"] =
             Json{{"id", "object.wick"}, {"kind", "group"}, {"parent_id", "object.crate"}};
         expect_kept_mid_step("a spawned wick standing in for the stored one");
         runtime_entry("object.shelf")["deleted"] = true;
         expect_kept_mid_step("the shelf deleted under the crate");
       }},
      {"a collect after them", [&] { command("item.collect", {{"object_id", "object.lamp"}}); }},
      {"a refused work putting back what it wrote",
       [&] {
         const HostWriteWatch watch(host);
         {
           const StateRollback work(host.writable_state(), true, true);
           runtime_entry("object.shelf").erase("deleted");
           runtime_entry("object.shade")["parent_id"] = "object.crate";
           erase_entry_for_write(host.writable_state(), "runtime_spawned", "object.spawned");
           expect_kept_mid_step("before the refusal");
         }
         expect_kept_mid_step("after the refusal");
       }},
      {"the runtime objects replaced whole",
       [&] {
         const HostWriteWatch watch(host);
         *member_for_replace(host.writable_state(), "runtime_objects") =
             Json{{"object.lamp", Json{{"parent_id", "object.crate"}}}};
         expect_kept_mid_step("the map replaced");
       }},
      {"the document written",
       [&] {
         write_document("the shelf hung on the crate in the document", [](Json& state) {
           document_entry_for_write(state["document"], "objects", "object.shelf");
           state["document"]["objects"]["object.shelf"]["parent_id"] = "object.crate";
         });
       }},
      {"the document's objects written as one of its members",
       [&] {
         write_document("the crate on the shelf, the wick in the crate", [](Json& state) {
           document_entry_for_write(state["document"], "document", "objects");
           Json& objects = state["document"]["objects"];
           objects["object.crate"]["parent_id"] = "object.shelf";
           objects["object.wick"]["parent_id"] = "object.crate";
         });
       }},
      {"the document replaced whole",
       [&] {
         write_document("the shade on the lamp, the shelf on the shade", [](Json& state) {
           Json document = state["document"];
           document["objects"]["object.shade"]["parent_id"] = "object.lamp";
           document["objects"]["object.shelf"]["parent_id"] = "object.shade";
           *member_for_replace(state, "document") = std::move(document);
         });
       }},
      {"a spawned object removed",
       [&] {
         const HostWriteWatch watch(host);
         erase_entry_for_write(host.writable_state(), "runtime_spawned", "object.wick");
         expect_kept_mid_step("the spawned wick gone");
       }},
      {"a write no step heard",
       [&] { host.writable_state()["runtime_objects"]["object.crate"]["parent_id"] = "object.lamp"; }},
      {"the state replaced whole",
       [&] {
         Json state = host.read_state();
         state["runtime_objects"]["object.wick"]["parent_id"] = "object.crate";
         state["runtime_objects"].erase("object.crate");
         ASSERT_TRUE(replace_browser_host_state(host, std::move(state)).has_value());
       }},
      {"a collect after it", [&] { command("item.collect", {{"object_id", "object.lamp"}}); }},
      {"and a reset", [&] { command("item.reset", {{"object_id", "object.lamp"}}); }},
  };
  for (const auto& [name, step] : steps) {
    step();
    if (::testing::Test::HasFatalFailure()) return;
    const Json& state = host.read_state();
    const ObjectChildrenIndex& kept = hosted_object_children(host);
    EXPECT_TRUE(kept == read_afresh(state)) << name;
    expect_walked_subtrees(kept, state, roots, name);
  }
}

// The host's edits name each stored object before they write it: after each edit, answered or
// refused, the host has heard those objects alone and no write of every object, and its index
// told of them is the one read afresh.
TEST_F(HostedObjectChildren, EditsOfTheDocumentAreHeardObjectByObject) {
  const auto batch = [](std::string_view operations) { return Json{{"operations", parse(operations)}}; };
  struct Case {
    const char* name;
    const char* type;
    Json payload;
    bool answered;
    std::vector<std::string> heard;  // among what was heard
  };
  const Case cases[] = {
      {"an object created on the crate", "edit.batch",
       batch(R"([{"type":"object.create","object":{"id":"object.new","kind":"group","name":"n",
           "parent_id":"object.crate","order":0}}])"),
       true, {"object.new"}},
      {"the wick and the shade under it moved to the crate", "edit.batch",
       batch(R"([{"type":"object.reparent","target_object_id":"object.wick","parent_id":"object.crate"}])"), true,
       {"object.wick"}},
      {"the shelf renamed, its parent left", "edit.batch",
       batch(R"([{"type":"object.rename","target_object_id":"object.shelf","name":"棚"}])"), true, {}},
      {"the crate deleted with all it holds", "edit.batch",
       batch(R"([{"type":"object.delete","target_object_id":"object.crate"}])"), true,
       {"object.crate", "object.new", "object.wick", "object.shade"}},
      {"the delete undone", "edit.undo", Json::object(), true,
       {"object.crate", "object.new", "object.wick", "object.shade"}},
      {"and redone", "edit.redo", Json::object(), true, {"object.crate", "object.new", "object.wick", "object.shade"}},
      {"the shelf duplicated", "edit.batch",
       batch(R"([{"type":"object.duplicate","target_object_id":"object.shelf"}])"), true, {}},
      {"a batch refused after it wrote an object", "edit.batch",
       batch(R"([{"type":"object.create","object":{"id":"object.refused","kind":"group","name":"r",
           "parent_id":"object.lamp","order":0}},{"type":"object.delete","target_object_id":"object.none"}])"),
       false, {"object.refused"}},
      {"the lamp moved under the shelf after it", "edit.batch",
       batch(R"([{"type":"object.reparent","target_object_id":"object.lamp","parent_id":"object.shelf"}])"), true,
       {"object.lamp"}},
  };
  for (const Case& c : cases) {
    hosted_object_children(host);
    const Json objects_before = host.read_state()["document"]["objects"];
    const DomainResult<Json> answer = submit(c.type, c.payload);
    ASSERT_EQ(answer.has_value(), c.answered) << c.name << (answer ? "" : " " + answer.error().message);
    const ObjectParentWrites& heard = host.object_parent_writes;
    EXPECT_FALSE(heard.all) << c.name;
    for (const std::string& id : c.heard) EXPECT_TRUE(heard.ids.contains(id)) << c.name << " " << id;
    // Objects added are heard too, whatever ids they were given.
    for (const auto& [id, object] : host.read_state()["document"]["objects"].items())
      EXPECT_TRUE(objects_before.contains(id) || heard.ids.contains(id)) << c.name << " " << id;
    const Json& state = host.read_state();
    const ObjectChildrenIndex& kept = hosted_object_children(host);
    EXPECT_TRUE(kept == read_afresh(state)) << c.name;
    expect_walked_subtrees(kept, state, roots, c.name);
  }
}

// Another participant holds the shade. The host's edits are refused where the shade hangs below
// what they touch, as the objects hang after the edits and the moves at run time before them.
TEST_F(HostedObjectChildren, LeaseChecksOfEditsFollowTheObjectsAsTheyHang) {
  host.writable_state()["leases"]["lease_other"] = parse(R"({"token":"lease_other","holder":"someone",
      "generation":1,"object_ids":["object.shade"],"resource_ids":[],"mode":"edit","lifetime":"timed",
      "expires_at":9000000000000,"last_update":0})");
  const auto edit = [&](std::string_view operation) { return submit("edit.batch", Json{{"operations", parse(operation)}}); };
  const auto move_at_run_time = [&](const std::string& id, const std::string& parent) {
    const HostWriteWatch watch(host);
    runtime_entry(id)["parent_id"] = parent;
  };
  const auto expect_refused = [](const DomainResult<Json>& answer, const std::string& context) {
    ASSERT_FALSE(answer.has_value()) << context;
    EXPECT_EQ(answer.error().code, "conflict") << context;
    EXPECT_EQ(answer.error().message, "他の参加者が物体を操作しています") << context;
  };
  EXPECT_TRUE(edit(R"([{"type":"object.delete","target_object_id":"object.crate"}])").has_value());
  expect_refused(edit(R"([{"type":"object.rename","target_object_id":"object.lamp","name":"l"}])"), "the lamp above");
  ASSERT_TRUE(edit(R"([{"type":"object.create","object":{"id":"object.box","kind":"group","name":"b",
      "parent_id":"object.shelf","order":0}}])").has_value());
  EXPECT_TRUE(edit(R"([{"type":"object.rename","target_object_id":"object.shelf","name":"s"}])").has_value());
  move_at_run_time("object.shade", "object.box");
  expect_refused(edit(R"([{"type":"object.rename","target_object_id":"object.shelf","name":"t"}])"),
                 "the shelf, above the box the shade now hangs from");
  EXPECT_TRUE(edit(R"([{"type":"object.rename","target_object_id":"object.lamp","name":"m"}])").has_value());
  expect_refused(edit(R"([{"type":"object.reparent","target_object_id":"object.box","parent_id":"object.wick"}])"),
                 "the box the shade hangs from");
  const Json& state = host.read_state();
  EXPECT_TRUE(hosted_object_children(host) == read_afresh(state));
}

}  // namespace
}  // namespace vornakel::domain::testing
