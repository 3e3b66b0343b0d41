/*
 * Tests the access snapshot, a reduced copy of the session state that keeps members such as
 * owners, audiences and asset references and drops names and movement. The first tests fix what a
 * single value projects to, and the later ones check how a host's snapshot is kept up to date as
 * its state is written. Their common yardstick is a snapshot built afresh from the whole state:
 * following the writes must give the same JSON. The host's access revision must move only when
 * that JSON changes, so a step that alters nothing the snapshot reads leaves both alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using support::json_equal;
using testing::compact;
using testing::parse;

TEST(AccessSnapshot, StatesOfEveryShapeGiveAllKeys) {
  for (const char* text : {"null", "[1, 2]", "{}"}) {
    // Even a state that is null or a list yields the full set of 19 keys, so readers can index the
    // snapshot without first testing for a key. Messages default to an empty list, the rest to
    // null.
    const Json snapshot = access_snapshot_of_state(parse(text));
    EXPECT_EQ(snapshot.size(), 19u) << text;
    for (const auto& [key, value] : snapshot.items())
      EXPECT_TRUE(key == "messages" ? json_equal(value, Json::array()) : value.is_null()) << text << " " << key;
  }
  // Each member here mixes parts that are kept with parts that are dropped. Of the three messages
  // only m2 survives, since m1 names no asset and the asset_id of m3 is empty.
  const Json snapshot = access_snapshot_of_state(parse(R"({
    "state_epoch": 2, "active_scene_id": "hall", "resource_acl": {"handout:h": "gm", "n": 3},
    "document": {"objects": {"a": {"kind": "prop", "name": "Crate", "transform": {"position": [1, 2, 3]}}}},
    "participants": {"p1": {"role": "gm", "name": "Alice", "body_position": [0, 0, 0]}},
    "messages": [{"id": "m1", "text": "hello"},
                 {"id": "m2", "text": "look", "asset_id": "asset_1", "audience": {"scope": "gm"}},
                 {"id": "m3", "asset_id": ""}]})"));
  EXPECT_EQ(snapshot["epoch"], 2);
  EXPECT_EQ(snapshot["active_scene_id"], "hall");
  // The access list is kept as it stands, including an entry whose value is a number.
  EXPECT_EQ(compact(snapshot["resource_acl"]), R"({"handout:h":"gm","n":3})");
  // Only names, kinds and transforms: the document projects to nothing.
  EXPECT_TRUE(snapshot["document"].is_null());
  EXPECT_EQ(compact(snapshot["participants"]), R"({"p1":{"role":"gm"}})");
  // The kept message loses its id and text as well, leaving just the members that matter for
  // access.
  EXPECT_EQ(compact(snapshot["messages"]), R"([{"asset_id":"asset_1","audience":{"scope":"gm"}}])");
}

TEST(AccessSnapshot, EntryRules) {
  struct Case {
    const char* value;
    const char* projected;  // "" for nothing
  };
  // A kept key brings its value along unchanged, even null, false or an empty list. Keys match on
  // the ending: "portrait_asset_id" is kept, while "asset_idx" and "asset_id_list" are not.
  // Whatever lies under "transform", "position" or "vertices" is skipped, even an owner. A text
  // body shrinks to the ids of its asset links, sorted and without repeats, so img_2, img_1, img_2
  // becomes img_1, img_2. Containers left with nothing vanish from their parent.
  const Case cases[] = {
      {R"({"transform": {"owner": "p1"}, "position": [1], "vertices": [{"asset_id": "a"}]})", ""},
      {R"({"portrait_asset_id": "a", "_asset_id": 5, "asset_idx": "b", "asset_id_list": ["c"]})",
       R"({"_asset_id":5,"portrait_asset_id":"a"})"},
      {R"({"owner": null, "hidden": false, "capabilities": [], "velocity": [1, 2, 3], "sleeping": true})",
       R"({"capabilities":[],"hidden":false,"owner":null})"},
      {R"j({"body": "![a](asset://img_2) text ![b](asset://img_1) ![c](asset://img_2)"})j", R"({"body":["img_1","img_2"]})"},
      {R"({"body": "no links here"})", ""},
      {R"({"body": {"asset": "x"}})", R"({"body":{"asset":"x"}})"},
      {R"(["text", 1, {"scene_id": "s"}, {"name": "n"}])", R"([{"scene_id":"s"}])"},
      {R"(["text", "more"])", ""},
      {R"({"children": {"deep": {"parent_id": "root", "rotation": [0, 0, 0, 1]}}})",
       R"({"children":{"deep":{"parent_id":"root"}}})"},
      // Lists of lists keep only the elements that project, objects only the members, in order.
      {R"([[], [{"name": "n"}], [[{"owner": "p1"}], "t"], {"z": {"role": "gm"}, "a": {}, "m": [{"scope": "gm"}]}])",
       R"([[[{"owner":"p1"}]],{"m":[{"scope":"gm"}],"z":{"role":"gm"}}])"},
      {R"({"b": {"owner": "p1"}, "B": {"owner": "p2"}, "a": {"c": {"d": {"e": 1}}}, "_": {"hidden": true}})",
       R"({"B":{"owner":"p2"},"_":{"hidden":true},"b":{"owner":"p1"}})"},
  };
  for (const Case& c : cases) {
    const auto projected = access_projection_of_value(parse(c.value));
    // A value that projects to nothing returns an empty optional, which the table writes as empty
    // text. A projection of null would print as "null", so the two cannot be confused.
    EXPECT_EQ(projected ? compact(*projected) : std::string(), c.projected) << c.value;
  }
}

// Of a written entry only what differs from its stored projection is projected again: every
// entry brought from every stored value (and from none) must end as its projection built afresh,
// and be told changed exactly when that differs from where it started.
TEST(AccessSnapshot, AWrittenEntryIsBroughtToItsProjectionFromAnyStoredOne) {
  // The key takes part in the result: the same object projects under "a" but to nothing under
  // "position", and under "owner" even null or an empty list is kept. Several entries differ from
  // one another in one nested member or in list length, so moving between them exercises partial
  // updates.
  const std::pair<const char*, const char*> entries[] = {
      {"a", R"({"owner": "p1", "name": "x"})"},
      {"a", R"({"owner": "p2"})"},
      {"a", R"({"owner": "p1", "transform": {"owner": "p9"}, "hidden": null})"},
      {"a", R"({"hidden": null, "owner": "p1"})"},
      {"a", R"({"name": "x", "children": {"deep": {"name": "n"}}})"},
      {"a", R"({"children": {"deep": {"parent_id": null}}, "owner": "p1"})"},
      {"a", R"({"children": {"deep": {"parent_id": null}, "more": {}}})"},
      {"a", R"({"children": {"deep": {"parent_id": "r", "role": "gm"}}, "zone": {"scope": "gm"}})"},
      {"a", R"(["t", {"scene_id": "s"}])"},
      {"a", R"([{"scene_id": "s"}, "t", {"name": "n"}])"},
      {"a", R"([{"scene_id": "s"}, {"scene_id": "s"}])"},
      {"a", R"([{"scene_id": "s"}, [{"owner": "p1"}]])"},
      {"a", R"([[{"owner": "p1"}], {"scene_id": "s"}])"},
      {"a", R"("owner")"},
      {"a", R"({})"},
      {"owner", R"({"owner": "p1"})"},
      {"owner", R"(null)"},
      {"owner", R"([])"},
      {"position", R"({"owner": "p1"})"},
      {"body", R"j("![a](asset://img_1) ![b](asset://img_2)")j"},
      {"body", R"j("![b](asset://img_2)")j"},
      {"body", R"("no links")"},
      {"body", R"({"asset": "x"})"},
  };
  // Begins with no stored projection at all, which differs from a stored null.
  std::vector<std::optional<Json>> starts = {std::nullopt};
  for (const auto& [key, text] : entries)
    if (auto entry = access_projection_of_entry(key, parse(text))) starts.emplace_back(std::move(entry->second));
  // These starts include shapes that the entries do not produce. From ["img_1"], the body with two
  // links must grow the list by one, and from [{"scene_id":"s"},{}], a list that projects to one
  // element must lose its trailing empty object.
  for (const char* odd : {"null", "{}", "[]", R"("x")", R"(["img_1"])", R"([{"scene_id": "s"}, {}])",
                          R"({"children": {}, "owner": "p1"})"})
    starts.emplace_back(parse(odd));
  for (const auto& [key, text] : entries) {
    const Json value = parse(text);
    const auto fresh = access_projection_of_entry(key, value);
    for (const std::optional<Json>& start : starts) {
      // Slot and flag go in as the stored projection and come out as the new one. The slot is null
      // both for no projection and for a stored null, so only the flag tells them apart.
      Json slot = start.value_or(Json());
      bool present = start.has_value();
      const bool changed = access_reproject_entry(key, value, slot, present);
      const std::string context = std::string(key) + " " + text + " from " + (start ? compact(*start) : "none");
      // Has to stop the test on a mismatch, because the next check reads the fresh projection
      // whenever the flag is set.
      ASSERT_EQ(present, fresh.has_value()) << context;
      if (present) {
        EXPECT_EQ(compact(slot), compact(fresh->second)) << context;
      }
      // Unchanged means absent before and after, or present both times with equal JSON. The test
      // on start comes before the comparison so that an empty optional is not dereferenced.
      const bool same = start.has_value() == fresh.has_value() && (!start || json_equal(*start, fresh->second));
      EXPECT_EQ(changed, !same) << context;
    }
  }
}

TEST(AccessSnapshot, AssetReferenceTest) {
  // A reference needs an asset key, at any depth, with a value that is not empty: "", [] and {} do
  // not count, while [1] and {"k": 1} do. A body counts through an asset link in its text. The
  // bare string "asset_id" is a value and not a key, so it is no reference.
  const std::pair<const char*, bool> cases[] = {
      {R"({"asset_id": "a"})", true},
      {R"({"asset_id": ""})", false},
      {R"({"asset_id": {"asset": "x"}})", true},
      {R"({"thumbnail_asset_id": "t"})", true},
      {R"({"asset_ids": []})", false},
      {R"({"dependency_asset_ids": [1]})", true},
      {R"({"asset_refs": {}})", false},
      {R"({"asset_refs": {"k": 1}})", true},
      {R"j({"body": "![x](asset://img)"})j", true},
      {R"({"body": "plain"})", false},
      {R"([[{"list": [{"asset_ref": "r"}]}]])", true},
      {R"("asset_id")", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json_references_assets(parse(text)), expected) << text;
}

TEST(AccessSnapshot, RefreshStoresOnlyAChangeWithItsRevision) {
  BrowserHost host;
  *host.state = parse(R"({"state_revision": 4, "runtime_objects": {"a": {"owner": "p1", "transform": {}}}})");
  // The snapshot is put in place directly, not through a refresh, so the access revision still has
  // its starting value of 0 although the state is at revision 4.
  host.access_snapshot = access_snapshot_of_state(host.read_state());

  // Writes one value by its JSON pointer, creating the last member if it is absent, and refreshes
  // at once, so each call acts as a step of its own.
  auto change = [&](const char* path, Json value) {
    host.writable_state()[Json::json_pointer(path)] = std::move(value);
    refresh_access_snapshot(host);
  };
  // Position, velocity and sleeping are not part of the projection. Three refreshes therefore
  // leave the revision at 0 instead of picking up the 4.
  change("/runtime_objects/a/transform/position", Json::array({1, 2, 3}));
  change("/runtime_objects/a/velocity", Json::array({0, 1, 0}));
  change("/runtime_objects/a/sleeping", true);
  EXPECT_EQ(host.access_revision, 0u);

  // The state revision is not itself something the snapshot reads. The 9 is taken over with the
  // change of owner that follows.
  change("/state_revision", 9u);
  change("/runtime_objects/a/owner", "p2");
  EXPECT_EQ(host.access_revision, 9u);
  EXPECT_EQ(host.access_snapshot["runtime_objects"]["a"]["owner"], "p2");

  // A revision that is no unsigned integer is stored as 0 with the next change only.
  change("/state_revision", 10.0);
  EXPECT_EQ(host.access_revision, 9u);
  // Being marked deleted is part of the projection, so this write counts as a change and makes the
  // refresh take over the unusable 10.0, which turns the stored 9 into 0.
  change("/runtime_objects/a/deleted", true);
  EXPECT_EQ(host.access_revision, 0u);
}

// One write the snapshot follows, and whether it changes what the snapshot reads.
struct SnapshotCase {
  // Shown with each failed check, since many cases run through the same helper.
  const char* name;
  bool changes;
  // Receives the whole state when run as a step. The document test fills its table with writes
  // that take the document instead and wraps them before running them.
  std::function<void(Json&)> write;
};

// Runs the write as a heard step that raises the state revision: the snapshot that follows it is
// the one taken afresh, with the revision stored only when what it reads changed.
void expect_step_followed(BrowserHost& host, std::uint64_t& revision, const SnapshotCase& c) {
  // Both are copied before the write, because the refresh overwrites them in the host.
  const Json before = host.access_snapshot;
  const std::uint64_t stored = host.access_revision;
  {
    // The inner block ends the watch before the refresh runs, so the step is complete by the time
    // the snapshot follows it.
    HostWriteWatch watch(host);
    Json& state = host.writable_state();
    // The revision rises on every step, even one that changes nothing the snapshot reads. That is
    // how a needless store would show: the host would hold the new number instead of the old one.
    state["state_revision"] = ++revision;
    c.write(state);
  }
  refresh_access_snapshot(host);
  const Json fresh = access_snapshot_of_state(host.read_state());
  // Tests the table before the host: two snapshots built from scratch must differ exactly when the
  // case says so. A failure here leaves this helper only, and the caller goes on with its next
  // case.
  ASSERT_EQ(!json_equal(before, fresh), c.changes) << c.name;
  EXPECT_EQ(compact(host.access_snapshot), compact(fresh)) << c.name;
  // After a change the host holds this step's number. Otherwise it keeps the older one, which may
  // lie several steps back.
  EXPECT_EQ(host.access_revision, c.changes ? revision : stored) << c.name;
}

// A step heard writing the small members, entry by entry, whole or by appending to the cues,
// leaves the snapshot that follows it equal to the one taken afresh, and stores the revision
// only when what it reads changed.
TEST(AccessSnapshot, AHeardStepIsFollowedMemberByMember) {
  BrowserHost host;
  *host.state = parse(R"({
    "state_revision": 1, "state_epoch": 1, "active_scene_id": "hall",
    "resource_acl": {"handout:h1": "gm"},
    "handouts": {"h1": {"audience": ["p1"], "title": "Map"}},
    "items": {"i1": {"object_ids": ["o1"], "owner": "p1"}},
    "channels": {"main": {"participant_ids": ["p1"], "name": "Main"}},
    "audio": {"bgm": {"asset_id": "a_bgm", "volume": 1}},
    "scene_states": {"hall": {"audio": {"bgm": {"asset_id": "a_bgm"}}}},
    "animations": {"an1": {"target_object_id": "o1", "elapsed_ms": 0}},
    "effects": {"e1": {"asset_id": "a_fx"}, "e2": {"asset_id": "a_fx2"}},
    "presentations": {"main": {"asset_id": "a_img", "audience": {"scope": "all"}}},
    "performance_cues": [{"asset_id": "a_cue", "at": 0}]})");
  refresh_access_snapshot(host);
  // The steps that follow update this snapshot piece by piece, so a wrong start would make each
  // later comparison meaningless.
  ASSERT_EQ(compact(host.access_snapshot), compact(access_snapshot_of_state(host.read_state())));

  // The cases run in order on one host, and each starts from what the last one left. The item i2
  // goes into the map that removing i1 emptied, and the "se" channel erased here was started two
  // cases earlier. Moving or dropping a case can therefore turn the expected flag of a later one
  // wrong. The cues are also pushed and erased directly, with no helper called first, and the
  // refresh has to notice that by itself.
  const SnapshotCase cases[] = {
      {"a handout's audience", true,
       [](Json& s) { (*entry_for_write(s, "handouts", "h1"))["h1"]["audience"] = Json::array({"p2"}); }},
      {"a handout added", true,
       [](Json& s) { (*entry_for_write(s, "handouts", "h2"))["h2"] = parse(R"({"audience": ["p1"]})"); }},
      {"the last item removed", true,
       [](Json& s) {
         // The entry is named while it still exists, and the plain erase follows. Removing the
         // only item leaves an empty map, which projects differently from one holding i1.
         existing_entry_for_write(s, "items", "i1");
         s["items"].erase("i1");
       }},
      {"an item added to the empty map", true,
       [](Json& s) { object_entry_for_write(s, "items", "i2") = parse(R"({"object_ids": ["o2"]})"); }},
      {"a channel's members", true,
       [](Json& s) { (*entry_for_write(s, "channels", "main"))["main"]["participant_ids"].push_back("p2"); }},
      {"the channels replaced whole", true,
       [](Json& s) { *member_for_replace(s, "channels") = parse(R"({"gm": {"include_gm": true}})"); }},
      {"the audio replaced", true,
       [](Json& s) { member_for_write(s, "audio") = parse(R"({"bgm": {"asset_id": "a_other"}})"); }},
      {"an audio channel started beside the one playing", true,
       [](Json& s) {
         // The bgm value equals the one already there, so the new "se" channel is the whole
         // difference.
         assign_entries_for_write(s, "audio", parse(R"({"bgm": {"asset_id": "a_other"}, "se": {"asset_id": "a_se"}})"));
       }},
      {"an audio channel's volume", false, [](Json& s) { (*entry_for_write(s, "audio", "bgm"))["bgm"]["volume"] = 0.5; }},
      {"an audio channel gone", true, [](Json& s) { erase_entry_for_write(s, "audio", "se"); }},
      {"a scene's state", true,
       [](Json& s) { (*entry_for_write(s, "scene_states", "yard"))["yard"] = parse(R"({"audio": {"asset_id": "a_y"}})"); }},
      {"an animation's target", true,
       [](Json& s) { (*entry_for_write(s, "animations", "an1"))["an1"]["target_object_id"] = "o2"; }},
      {"an effect removed", true,
       [](Json& s) { erase_entries_for_write(s, "effects", [](const Json& e) { return e["asset_id"] == "a_fx"; }); }},
      {"a presentation's audience", true,
       [](Json& s) { (*entry_for_write(s, "presentations", "main"))["main"]["audience"] = parse(R"({"scope": "gm"})"); }},
      {"a cue appended without notice", true,
       [](Json& s) { s["performance_cues"].push_back(parse(R"({"asset_id": "a_cue2"})")); }},
      {"the cues cleared", true, [](Json& s) { *member_for_replace(s, "performance_cues") = Json::array(); }},
      {"a cue appended to no cues", true,
       [](Json& s) { s["performance_cues"].push_back(parse(R"({"asset_id": "a_cue3"})")); }},
      {"a cue taken back without notice", true, [](Json& s) { s["performance_cues"].erase(0); }},
      {"an access entry added", true, [](Json& s) { (*entry_for_write(s, "resource_acl", "character:c1"))["character:c1"] = "p1"; }},
      {"an access entry removed", true,
       [](Json& s) {
         // Same order as for the item: name the entry, then erase it. The entry for character:c1,
         // added one case earlier, has to stay in the snapshot.
         existing_entry_for_write(s, "resource_acl", "handout:h1");
         s["resource_acl"].erase("handout:h1");
       }},
      {"the epoch", true, [](Json& s) { member_for_write(s, "state_epoch") = 2; }},
      {"an animation's clock and a cue without assets", false,
       [](Json& s) {
         (*entry_for_write(s, "animations", "an1"))["an1"]["elapsed_ms"] = 500;
         // Unlike the cues pushed earlier, this one has no asset and projects to nothing. The list
         // grows while its projection stays the same, as it does for the animation's elapsed time.
         s["performance_cues"].push_back(parse(R"({"at": 9})"));
       }},
  };
  // Matches the state_revision in the state above. The helper raises it before writing, so the
  // first step runs as revision 2.
  std::uint64_t revision = 1;
  for (const SnapshotCase& c : cases) expect_step_followed(host, revision, c);
}

// A work that may write the document names each entry before writing it: the snapshot follows
// the entries named (of the objects, of another collection, the document's own members) and is
// taken whole again only for the document replaced, staying equal to the one taken afresh.
TEST(AccessSnapshot, ADocumentEditIsFollowedEntryByEntry) {
  // The objects cover three situations: root has just a name and projects to nothing, lamp is kept
  // for its audience, and rock for an asset id nested two levels down in its components.
  BrowserHost host;
  *host.state = parse(R"({
    "state_revision": 1, "state_epoch": 1,
    "document": {
      "root_object_id": "root", "cover_asset_id": "a_cover", "scene_order": ["hall"],
      "objects": {"root": {"name": "root"},
                  "lamp": {"name": "lamp", "audience": {"scope": "all"}, "transform": {"position": [0, 0, 0]}},
                  "rock": {"name": "rock", "components": {"model": {"asset_id": "a_rock"}}}},
      "cutins": {"c1": {"asset_id": "a_cut", "title": "Hello"}}}})");
  refresh_access_snapshot(host);
  ASSERT_EQ(compact(host.access_snapshot), compact(access_snapshot_of_state(host.read_state())));

  // Each write names what it writes first, as the document's writers do.
  const auto named = [](Json& document, const char* collection, const char* id) -> Json& {
    // Named before the reference is taken, while the entry still holds its old value or does not
    // exist yet.
    document_entry_for_write(document, collection, id);
    // The collection name "document" stands for the document's own members, so the id is then
    // looked up at the top level. The string_view makes this a comparison of text, where two plain
    // char pointers would compare addresses. Indexing creates whatever is absent, which is how the
    // tree object and the handouts collection come into being.
    return collection == std::string_view("document") ? document[id] : document[collection][id];
  };
  // Order matters here too, since the cases build on one another: tree is added before it is
  // removed, and the cutins are edited before they are replaced. Each write receives the document,
  // not the state.
  const SnapshotCase cases[] = {
      {"an object renamed", false, [&](Json& d) { named(d, "objects", "lamp")["name"] = "lantern"; }},
      {"an object moved", false,
       [&](Json& d) { named(d, "objects", "lamp")["transform"]["position"] = Json::array({1, 0, 0}); }},
      {"an object's audience", true,
       [&](Json& d) { named(d, "objects", "lamp")["audience"] = parse(R"({"scope": "gm"})"); }},
      {"an object added with a model", true,
       [&](Json& d) { named(d, "objects", "tree") = parse(R"({"components": {"model": {"asset_id": "a_tree"}}})"); }},
      {"an object removed", true,
       [&](Json& d) {
         document_entry_for_write(d, "objects", "rock");
         d["objects"].erase("rock");
       }},
      {"the last projected objects removed", true,
       [&](Json& d) {
         // With rock already gone, lamp and tree are the last objects that project to anything.
         // Root remains in the map but contributes nothing, so the collection's projection empties
         // while the collection does not. Two entries are named within a single step, and the next
         // case has to build the projection up again from nothing.
         for (const char* id : {"lamp", "tree"}) {
           document_entry_for_write(d, "objects", id);
           d["objects"].erase(id);
         }
       }},
      {"an object with an audience added to none projected", true,
       [&](Json& d) { named(d, "objects", "bird") = parse(R"({"audience": {"scope": "all"}})"); }},
      {"another collection's entry", true, [&](Json& d) { named(d, "cutins", "c1")["asset_id"] = "a_cut2"; }},
      {"a new collection", true, [&](Json& d) { named(d, "handouts", "h1") = parse(R"({"audience": ["p1"]})"); }},
      {"an own member", true, [&](Json& d) { named(d, "document", "cover_asset_id") = "a_cover2"; }},
      {"an own member that is no map, named as a collection", false,
       [&](Json& d) {
         // The scene order is a list, so "hall" is no key in it. Naming it this way must do no
         // harm, and the added string changes nothing because plain strings in a list do not
         // project.
         document_entry_for_write(d, "scene_order", "hall");
         d["scene_order"].push_back("yard");
       }},
      {"a collection replaced as an own member", true,
       [&](Json& d) { named(d, "document", "cutins") = parse(R"({"c2": {"asset_id": "a_c2"}})"); }},
      {"an own member removed", true,
       [&](Json& d) {
         // An own member is named under "document" even when it is about to be erased, so that its
         // asset id leaves the snapshot too.
         document_entry_for_write(d, "document", "cover_asset_id");
         d.erase("cover_asset_id");
       }},
  };
  // Each as a work that may write the document.
  const auto edit = [](const char* name, bool changes, std::function<void(Json&)> write) {
    // The write is moved into the returned case, which therefore owns it and stays valid after
    // this lambda returns.
    return SnapshotCase{name, changes, [write = std::move(write)](Json& state) {
                          // Opened before the write and settled after it, so the whole edit falls
                          // inside the work.
                          StateRollback work(state, false, true);
                          write(state);
                          work.settle();
                        }};
  };
  std::uint64_t revision = 1;
  // The inner lambda refers to the loop's case instead of copying it. That holds because the
  // helper runs the write before the iteration ends.
  for (const SnapshotCase& c : cases)
    expect_step_followed(host, revision, edit(c.name, c.changes, [&](Json& s) { c.write(s["document"]); }));
  // Comes last because it discards the document the other cases rely on. It replaces the member on
  // the state itself and names no single entry, so the projections of all the old objects and
  // cutins must go, leaving the owner of the new object.
  expect_step_followed(host, revision, edit("the document replaced whole", true, [](Json& s) {
                         *member_for_replace(s, "document") = parse(R"({"objects": {"o": {"owner": "p1"}}})");
                       }));
}

}  // namespace
}  // namespace vornakel::domain
