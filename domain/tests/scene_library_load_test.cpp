/*
 * Loads a saved scene into a draft and checks the resulting plan: the new document, the operations
 * that build it, the map from saved to new ids, and the warnings. Most tests cut the hall scene
 * out of the fixture draft first and then load it back into that same draft, so saved ids collide
 * with existing ones unless they are renamed. References are then followed through the id map to
 * see that they point at the copy. The id rewrite behind this is also tested by itself, and a
 * round trip saves a loaded copy again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "domain/world/scene_library.hpp"
#include "domain/world/scene_library_walks.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::read_fixture;

// Uses EXPECT because ASSERT needs a void function. If the save fails, the test is marked failed
// and carries on with a JSON null.
Json saved_hall() {
  auto saved = save_scene_to_library(read_fixture("scene_library_draft.json"), "s_hall");
  EXPECT_TRUE(saved.has_value());
  return saved.value_or(Json());
}

// The seed decides the new ids, so callers that load twice pass different seeds. The error is read
// only when the check fails, since the streamed message is evaluated only then.
Json plan_or_fail(const Json& saved, const Json& target, const Json& bindings, std::uint64_t seed) {
  support::SeededRandomSource random(seed);
  auto plan = load_scene_from_library(saved, target, bindings, random);
  EXPECT_TRUE(plan.has_value()) << plan.error().code << " " << plan.error().message;
  return plan.value_or(Json::object());
}

// Goes from the saved id to the new id and then to the automation. The result points into `plan`,
// which must outlive it.
const Json& automation_of(const Json& plan, const char* saved_id) {
  return plan["document"]["automations"][plan["id_map"][saved_id].get<std::string>()];
}

TEST(SceneLibraryLoad, TwoLoadsGiveDisjointIdsAndParentsFirst) {
  const Json saved = saved_hall();
  const Json target = read_fixture("scene_library_draft.json");
  const Json first = plan_or_fail(saved, target, Json::object(), 1);
  // The second load goes into the document the first one produced, so the new ids must not clash
  // with the first copy.
  const Json second = plan_or_fail(saved, first["document"], Json::object(), 2);
  std::set<std::string> first_ids;
  for (const auto& [from, to] : first["id_map"].items()) first_ids.insert(to.get<std::string>());
  // Compares the new ids, not the saved ones, which are the same in both maps.
  for (const auto& [from, to] : second["id_map"].items()) EXPECT_FALSE(first_ids.contains(to.get<std::string>())) << from;
  EXPECT_EQ(first["id_map"].size(), second["id_map"].size());

  for (const Json* plan : {&first, &second}) {
    // Starts with root because the draft already has it. Each created object is added as the
    // operations are read in order, so a child listed before its parent fails the lookup.
    std::set<std::string> created = {"root"};
    // Turns true at the first operation of another type; an object.create after that point fails.
    bool objects_done = false;
    for (const Json& operation : (*plan)["operations"]) {
      const std::string type = operation["type"].get<std::string>();
      if (type != "object.create") {
        objects_done = true;
        continue;
      }
      EXPECT_FALSE(objects_done) << "objects come first";
      const Json& object = operation["object"];
      EXPECT_TRUE(created.contains(object["parent_id"].get<std::string>())) << compact(object);
      EXPECT_EQ(object["scene_id"], (*plan)["scene_id"]);
      created.insert(object["id"].get<std::string>());
    }
    // Eight distinct ids with root included. Two creations with the same id would leave the set
    // smaller and fail here.
    EXPECT_EQ(created.size(), 1 + 5 + 2) << "five saved objects and two frame groups";
  }
  // The second copy is ordered after the first, the first after the draft's scenes (1 and 2).
  EXPECT_EQ(compact(first["document"]["scene_presets"][first["scene_id"].get<std::string>()]["order"]), "3.0");
  // The highest order is 3.0 once the first copy is in, so the second copy gets 4.0. Comparing
  // text also pins that the order is written as a floating number.
  EXPECT_EQ(compact(second["document"]["scene_presets"][second["scene_id"].get<std::string>()]["order"]), "4.0");
}

TEST(SceneLibraryLoad, PlanOfOneCopy) {
  const Json saved = saved_hall();
  const Json plan = plan_or_fail(saved, read_fixture("scene_library_draft.json"), Json::object(), 3);
  const std::string scene = plan["scene_id"].get<std::string>();
  const Json& id_map = plan["id_map"];
  ASSERT_TRUE(scene.starts_with("scene_copy_"));
  EXPECT_EQ(scene.size(), std::string("scene_copy_").size() + 36);
  // The scene is in the id map like any other entity, so references to it can be followed the same
  // way.
  EXPECT_EQ(id_map["s_hall"], scene);

  // root (scale 2, at height 1) → scale group → position group → the saved frame.
  const Json& objects = plan["document"]["objects"];
  // The saved root does not replace the draft's root. It becomes an ordinary object with a new id,
  // and its parents are climbed from here.
  const Json& frame = objects[id_map["root"].get<std::string>()];
  const Json& position_group = objects[frame["parent_id"].get<std::string>()];
  const Json& scale_group = objects[position_group["parent_id"].get<std::string>()];
  // The two groups cancel the draft root's own transform. A point (1,0,0) under the saved frame
  // becomes (2,1,0), the position group takes it to (2,0,0) and the scale group to (1,0,0). The
  // draft root then applies its scale 2 and height 1, giving (2,1,0) as in the original scene. The
  // text comparison also tells -0.0 from 0.
  EXPECT_EQ(compact(position_group["transform"]), R"({"position":[-0.0,-1.0,-0.0],"rotation":[0,0,0,1],"scale":[1,1,1]})");
  EXPECT_EQ(compact(scale_group["transform"]), R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[0.5,0.5,0.5]})");
  EXPECT_EQ(scale_group["parent_id"], "root");
  EXPECT_EQ(scale_group["name"], "シーンの座標系");
  EXPECT_TRUE(scale_group["id"].get<std::string>().starts_with("scene_frame_"));
  EXPECT_EQ(compact(frame["transform"]), R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[2,2,2]})");

  // The condition expected on the copied event automation: it matches only events whose _scene_id
  // is the new scene.
  const Json scene_condition = {{"type", "event.match"}, {"path", "_scene_id"}, {"op", "eq"}, {"value", scene}};
  const Json& ring = automation_of(plan, "a_ring");
  // The event name carries the new scene id, so two copies of one scene have different event
  // names.
  EXPECT_EQ(ring["trigger"]["type"], "custom." + scene + ".ring");
  EXPECT_TRUE(support::json_equal(ring["condition"], scene_condition)) << compact(ring);
  EXPECT_EQ(ring["enabled"], true);
  // The trigger must follow the lamp to its new id, or it would point at the original.
  EXPECT_EQ(automation_of(plan, "a_hall")["trigger"]["object_id"], id_map["lamp"]);

  // Both texts begin with the closing bracket because a label goes in front. In the table below
  // a_go appears under 移動, the other two under their new ids.
  const std::string unresolved = "」は接続先や外部依存を解決できないため無効にしました。";
  const std::string lua = "」はLuaから動的なイベントを発行できるため、自動移植では無効にしました。発火先を確認してください。";
  struct Expected {
    const char* saved_id;
    std::string code, message;
  };
  std::vector<Expected> expected = {{"a_go", "unresolved_dependency", "「移動" + unresolved},
                                    {"a_lua", "dynamic_lua_event", "「" + id_map["a_lua"].get<std::string>() + lua},
                                    {"a_tree", "unresolved_dependency", "「" + id_map["a_tree"].get<std::string>() + unresolved}};
  // Warnings come ordered by new automation id. Those ids depend on the seed, so the order cannot
  // be written into the table and is worked out here.
  std::sort(expected.begin(), expected.end(),
            [&](const Expected& a, const Expected& b) { return id_map[a.saved_id] < id_map[b.saved_id]; });
  ASSERT_EQ(plan["warnings"].size(), expected.size()) << compact(plan["warnings"]);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& warning = plan["warnings"][i];
    EXPECT_EQ(warning["automation_id"], id_map[expected[i].saved_id]);
    EXPECT_EQ(warning["code"], expected[i].code);
    EXPECT_EQ(warning["message"], expected[i].message);
    // An automation with a warning is still part of the copy, but switched off.
    EXPECT_EQ(automation_of(plan, expected[i].saved_id)["enabled"], false);
  }
  // Handouts reached through the Lua literal follow the script's rename.
  const std::string handout = id_map["h_map"].get<std::string>();
  // The literal passed to show() gets the new id; 'h_note' stands in a Lua comment and stays as it
  // was.
  EXPECT_EQ(plan["document"]["lua_scripts"][id_map["l_map"].get<std::string>()]["source"],
            "show('" + handout + "') -- 'h_note'");
  // The id inside the entity must change together with its key in the collection.
  EXPECT_EQ(plan["document"]["handouts"][handout]["id"], handout);
}

TEST(SceneLibraryLoad, BoundSceneKeepsTheAutomationWorking) {
  // The binding maps an external scene of the saved file to a scene of the target. Without it, the
  // same a_go is disabled with unresolved_dependency, as the test above shows.
  const Json plan = plan_or_fail(saved_hall(), read_fixture("scene_library_draft.json"), parse(R"({"s_yard":"s_hall"})"), 4);
  // A bound scene gets no new id. It enters the map with the chosen target, which is how the
  // action below ends up at s_hall.
  EXPECT_EQ(plan["id_map"]["s_yard"], "s_hall");
  const Json& go = automation_of(plan, "a_go");
  EXPECT_EQ(go["enabled"], true);
  EXPECT_EQ(go["actions"][0]["scene_id"], "s_hall");
  EXPECT_FALSE(go.contains("condition")) << "manual triggers get no scene condition";
  for (const Json& warning : plan["warnings"]) EXPECT_NE(warning["automation_id"], plan["id_map"]["a_go"]);
}

TEST(SceneLibraryLoad, Refusals) {
  const Json saved = saved_hall();
  const Json target = read_fixture("scene_library_draft.json");
  struct Case {
    const char* name;
    const char* saved_pointer;  // set in the saved scene, or "" for none
    const char* saved_value;
    const char* target_pointer;
    const char* target_value;
    const char* bindings;
    DomainError error;
  };
  const DomainError no_binding{"not_authorized", "接続先のシーンがありません"};
  // Each row spoils one input. s_yard is only an external scene, so it cannot be the saved
  // scene_id; s_hall is the saved scene itself, so it cannot be the key of a binding.
  const std::vector<Case> cases = {
      {"no scene id", "/scene_id", "null", "", "", "{}", {"invalid_command", "scene_idが必要です"}},
      {"empty scene id", "/scene_id", R"("")", "", "", "{}", {"invalid_command", "scene_idが必要です"}},
      {"two saved scenes", "/document/scene_presets/s_other", R"({"id":"s_other"})", "", "", "{}",
       {"not_authorized", "保存したシーンの構成が不正です"}},
      {"scene id of no saved scene", "/scene_id", R"("s_yard")", "", "", "{}",
       {"not_authorized", "保存したシーンの構成が不正です"}},
      {"bindings as a list", "", "", "", "", "[]", {"not_authorized", "シーンの接続先はIDの辞書で指定してください"}},
      {"binding of no external scene", "", "", "", "", R"({"s_hall":"s_hall"})", no_binding},
      {"binding to no target scene", "", "", "", "", R"({"s_yard":"s_none"})", no_binding},
      {"binding to a number", "", "", "", "", R"({"s_yard":3})", no_binding},
      {"source that is not an object", "/automation_sources/a_go", "7", "", "", "{}",
       {"not_authorized", "保存した仕掛けの構成が不正です"}},
      {"source of no saved automation", "/automation_sources/a_none", "{}", "", "", "{}",
       {"not_authorized", "保存した仕掛けの構成が不正です"}},
      {"target with one id twice", "", "", "/automations/floor",
       R"({"id":"floor","scene_id":"s_hall","enabled":true,"trigger":{"type":"manual.triggered"},"capabilities":{"actions":[],"objects":[]},"actions":[]})",
       "{}", {"ambiguous_reference", "制作情報のIDが重複しているためシーンを複製できません"}},
  };
  for (const auto& c : cases) {
    // Fresh copies for each row, so a change made for one case does not reach the next.
    Json s = saved, t = target;
    // Assigning through a JSON pointer creates a member that is not there yet, which is how
    // s_other and a_none get in.
    if (*c.saved_pointer) s[Json::json_pointer(c.saved_pointer)] = parse(c.saved_value);
    // The added automation takes the id floor, which an object of the draft already has.
    if (*c.target_pointer) t[Json::json_pointer(c.target_pointer)] = parse(c.target_value);
    support::SeededRandomSource random(9);
    const auto plan = load_scene_from_library(s, t, parse(c.bindings), random);
    ASSERT_FALSE(plan.has_value()) << c.name;
    EXPECT_EQ(plan.error(), c.error) << c.name;
  }
  support::SeededRandomSource random(9);
  // The unchanged inputs load, so the refusals above come from the changed values. A JSON null
  // counts as no bindings, while an empty list is refused.
  EXPECT_TRUE(load_scene_from_library(saved, target, Json(), random).has_value()) << "null bindings are none";
}

TEST(SceneLibraryLoad, IdRewrite) {
  // The same letter appears under several keys below, so the cases show that the key decides
  // whether a value is renamed, not the value alone.
  const RenameMap map = {{"a", "A"}, {"b", "B"}, {"hp", "HP"}};
  struct Case {
    const char* before;
    const char* after;
  };
  // "a" is renamed under id but kept under name and asset_id, and "z" stays because the map lacks
  // it. For event.match the end of the path decides: payload.object_id renames the value,
  // payload.object does not. A match without a value comes back with an explicit null. In Lua
  // source, quoted literals change and comments do not.
  const std::vector<Case> cases = {
      {R"({"id":"a","name":"a","object_ids":["a","z"],"parent_id":"b"})", R"({"id":"A","name":"a","object_ids":["A","z"],"parent_id":"B"})"},
      {R"({"object_overrides":{"a":{"target_id":"b"}}})", R"({"object_overrides":{"A":{"target_id":"B"}}})"},
      {R"({"type":"event.match","path":"payload.object_id","value":"a"})", R"({"path":"payload.object_id","type":"event.match","value":"A"})"},
      {R"({"type":"event.match","path":"payload.object","value":"a"})", R"({"path":"payload.object","type":"event.match","value":"a"})"},
      {R"({"type":"event.match","path":"_id"})", R"({"path":"_id","type":"event.match","value":null})"},
      {R"({"source":"f('a', \"hp\") -- 'b'"})", R"({"source":"f('A', \"HP\") -- 'b'"})"},
      {R"({"statuses":[{"id":"hp","value":1}],"asset_id":"a"})", R"({"asset_id":"a","statuses":[{"id":"HP","value":1}]})"},
  };
  for (const auto& c : cases) {
    Json value = parse(c.before);
    rewrite_ids_through_map(value, map, false);
    // The expected text is parsed and printed again, so its spacing does not matter.
    EXPECT_EQ(compact(value), compact(parse(c.after))) << c.before;
  }
}

}  // namespace
}  // namespace vornakel::domain

namespace vornakel::domain {
namespace {

// The saved value survives the library file and a load followed by a save of the copy.
TEST(SceneLibraryLoad, RoundTrips) {
  const Json saved = saved_hall();
  // Goes through the pretty-printed text and back; the rest of the test uses the reread value, so
  // it covers the whole route.
  const auto reread = support::parse_json_text(support::to_pretty_json(saved));
  ASSERT_TRUE(reread.has_value());
  EXPECT_TRUE(support::json_equal(*reread, saved));

  // Binds s_yard to the draft's own s_yard, so the reference to the external scene can be
  // resolved.
  const Json plan = plan_or_fail(*reread, read_fixture("scene_library_draft.json"), parse(R"({"s_yard":"s_yard"})"), 11);
  const std::string copy_scene = plan["scene_id"].get<std::string>();
  // The plan's document is a full draft with the original scenes and the copy, so it can be saved
  // again under the new scene id.
  const auto again = save_scene_to_library(plan["document"], copy_scene);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  const Json& id_map = plan["id_map"];
  // The script and its handout were reached through an automation that the load left disabled,
  // so only the automations and the scene come back.
  EXPECT_EQ(compact((*again)["document"]["lua_scripts"]), "{}");
  // The first save uses saved ids and the second uses the copy's ids, so the first set is
  // translated through the id map. Comparing whole sets catches both lost and extra entries.
  for (const char* collection : {"automations", "scene_presets"}) {
    std::set<std::string> expected, found;
    for (const auto& [id, entry] : saved["document"][collection].items()) expected.insert(id_map[id].get<std::string>());
    for (const auto& [id, entry] : (*again)["document"][collection].items()) found.insert(id);
    EXPECT_EQ(found, expected) << collection;
  }
  // The copy's objects come back with the saved frame under the draft's root id, and the frame
  // groups of the copy are saved with them.
  EXPECT_EQ(compact((*again)["document"]["objects"]["root"]["transform"]),
            compact(read_fixture("scene_library_draft.json")["objects"]["root"]["transform"]));
  // The lamp is found under its new id, which was its id in the draft that was saved this time.
  EXPECT_TRUE((*again)["document"]["objects"].contains(id_map["lamp"].get<std::string>()));
}

}  // namespace
}  // namespace vornakel::domain
