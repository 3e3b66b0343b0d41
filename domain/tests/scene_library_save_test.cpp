/*
 * Saves one scene out of a fixture draft and checks what goes with it: its objects, the
 * automations, scripts, handouts and assets it needs, and a record of what it refers to outside.
 * Most expectations are pairs of a JSON pointer and a value, looked up by a helper that returns a
 * marker for absent places, so presence and absence share one table. Broken drafts must be refused
 * as a whole. The rule that decides which objects belong to a scene is tested separately on a
 * small tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/world/library_selections.hpp"
#include "domain/world/scene_library.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::read_fixture;

// Returns the marker string when nothing is at the pointer, so a table can expect "<missing>" like
// any other value. The result refers into `value` or to the static marker, so `value` must outlive
// it.
const Json& at(const Json& value, const char* pointer) {
  static const Json missing = "<missing>";
  const Json::json_pointer p(pointer);
  return value.contains(p) ? value[p] : missing;
}

TEST(SceneLibrarySave, CutsTheSceneWithWhatItNeeds) {
  const Json draft = read_fixture("scene_library_draft.json");
  const auto saved = save_scene_to_library(draft, "s_hall");
  ASSERT_TRUE(saved.has_value()) << saved.error().code << " " << saved.error().message;
  // Both texts start with the closing bracket; the table puts the opening one and the automation's
  // label in front.
  const std::string external = "」には他のシーン・物体またはセッション変数への依存があります。接続先を確認するまで無効にします。";
  const std::string dynamic = "」はLuaから動的なイベントを発行できるため、発火先を確認するまで無効にします。";
  // For a_lua the document part has no script_id, while its full draft form is kept under
  // /automation_sources. a_hall needs nothing from outside, so it stays enabled and has no entry
  // there. The scene ids of floor and shade show that shared objects are assigned to the saved
  // scene.
  const std::vector<std::pair<const char*, Json>> facts = {
      {"/schema_version", "1.0.0"},
      {"/scene_id", "s_hall"},
      {"/document/initial_scene_id", "s_hall"},
      {"/document/root_object_id", "root"},
      // Shared objects and the scene's subtree; the other scene's tree stays outside.
      {"/document/objects/floor/scene_id", "s_hall"},
      {"/document/objects/shade/scene_id", "s_hall"},
      {"/document/objects/tree", "<missing>"},
      {"/document/objects/root", parse(R"({"id":"root","name":"シーン","kind":"group","parent_id":null,"order":0,
          "transform":{"position":[0,1,0],"rotation":[0,0,0,1],"scale":[2,2,2]}})")},
      {"/document/scene_presets", parse(R"({"s_hall":{"id":"s_hall","title":"広間","order":1,"spawn_object_id":"spawn",
          "object_overrides":{"lamp":{"visible":false}}}})")},
      {"/document/objects/spawn/scene_id", "s_hall"},
      // Seeded by scene, by reference to a saved object, and by the Lua script that may emit events.
      {"/document/automations/a_hall/enabled", true},
      {"/document/automations/a_shade/scene_id", "<missing>"},
      {"/document/automations/a_ring/enabled", true},
      {"/document/automations/a_root", "<missing>"},
      {"/document/automations/a_yard", "<missing>"},
      {"/document/automations/a_tree", parse(R"({"id":"a_tree","scene_id":"s_hall","enabled":false,
          "trigger":{"type":"manual.triggered"},"actions":[],"capabilities":{"actions":[],"objects":[]}})")},
      {"/document/automations/a_lua/script_id", "<missing>"},
      {"/automation_sources/a_lua", at(draft, "/automations/a_lua")},
      {"/automation_sources/a_go", at(draft, "/automations/a_go")},
      {"/automation_sources/a_hall", "<missing>"},
      // A Lua literal reaches the handout; one inside a comment does not.
      {"/document/lua_scripts/l_map", at(draft, "/lua_scripts/l_map")},
      {"/document/handouts", parse(R"~({"h_map":{"id":"h_map","title":"地図","body":"![x](asset://img_map)"}})~")},
      {"/document/asset_refs", parse(R"({"img_map":{},"tex_floor":{"content_hash":"aa","kind":"texture","size":10}})")},
      {"/document/feature_declarations", parse(R"(["lua.execute","material.preset","object.transform"])")},
      {"/external_scenes", parse(R"([{"id":"s_yard","name":"中庭"}])")},
      {"/external_object_ids", parse(R"(["tree"])")},
      {"/warnings", Json{{{"automation_id", "a_go"}, {"code", "external_dependency"}, {"message", "「移動" + external}},
                         {{"automation_id", "a_lua"}, {"code", "dynamic_lua_event"}, {"message", "「a_lua" + dynamic}},
                         {{"automation_id", "a_tree"}, {"code", "external_dependency"}, {"message", "「a_tree" + external}}}},
  };
  // EXPECT lets the loop run on, so one run reports every wrong pointer together with the value
  // found there.
  for (const auto& [pointer, expected] : facts)
    EXPECT_TRUE(support::json_equal(at(*saved, pointer), expected)) << pointer << ": " << compact(at(*saved, pointer));
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved->items()) keys.push_back(key);
  // Object keys are visited in sorted order, so the list is alphabetical. The comparison is exact:
  // a new top-level key in the saved format fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"automation_sources", "document", "external_object_ids", "external_scenes",
                                            "scene_id", "schema_version", "warnings"}));

  // Saving the same draft twice must give the same value, with no random ids and no dependence on
  // an earlier save.
  const auto again = save_scene_to_library(draft, "s_hall");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(support::json_equal(*saved, *again));
}

TEST(SceneLibrarySave, QuietSceneAndMissingOverrides) {
  // This scene needs nothing from outside, so the lists of sources, external references and
  // warnings must all be present but empty.
  const auto saved = save_scene_to_library(read_fixture("scene_library_draft.json"), "s_yard");
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  // a_yard listens to an event that only the other scene emits: saved as it is, nothing outside.
  EXPECT_EQ(compact(at(*saved, "/document/scene_presets")),
            R"({"s_yard":{"id":"s_yard","object_overrides":null,"order":2,"title":"中庭"}})");
  EXPECT_EQ(compact(at(*saved, "/automation_sources")), "{}");
  EXPECT_EQ(compact(at(*saved, "/external_scenes")), "[]");
  EXPECT_EQ(compact(at(*saved, "/external_object_ids")), "[]");
  EXPECT_EQ(compact(at(*saved, "/warnings")), "[]");
  // The expected object is built from the saved a_yard itself, so this only checks that no other
  // automation was saved.
  EXPECT_EQ(compact(at(*saved, "/document/automations")), compact(Json{{"a_yard", at(*saved, "/document/automations/a_yard")}}));
  // If the field were absent, the lookup would return a string, which is not equal to true, so
  // that fails as well.
  EXPECT_TRUE(at(*saved, "/document/automations/a_yard/enabled") == true);
}

TEST(SceneLibrarySave, Refusals) {
  struct Case {
    const char* name;
    const char* pointer;  // JSON pointer into the draft, set to `value`
    const char* value;
    const char* scene_id;
    DomainError error;
  };
  const DomainError no_scene{"not_authorized", "保存するシーンがありません"};
  // Putting lamp under shade closes a loop because shade already hangs below lamp in the fixture.
  // The first row is refused for its scene id s_none, not for the value it sets.
  const std::vector<Case> cases = {
      {"unknown scene", "/id", R"("world_local")", "s_none", no_scene},
      // The document rules refuse a preset that is not an object before the scene lookup can.
      {"scene of another kind", "/scene_presets/s_odd", "5", "s_odd",
       {"invalid_document", "Worldの型が不正です: invalid type: integer `5`, expected struct AuthoringResource"}},
      // A draft the document rules refuse is never taken apart, so no half of a broken tree is saved.
      {"object with a lost parent", "/objects/lamp/parent_id", R"("nowhere")", "s_hall",
       {"invalid_document", "親が存在しません: nowhere"}},
      {"parent chain that loops", "/objects/lamp/parent_id", R"("shade")", "s_hall",
       {"invalid_document", "階層が循環しています"}},
      {"object and automation share an id", "/automations/floor",
       R"({"id":"floor","scene_id":"s_hall","enabled":true,"trigger":{"type":"manual.triggered"},"capabilities":{"actions":[],"objects":[]},"actions":[]})",
       "s_hall", {"ambiguous_reference", "制作情報のIDが重複しているためシーンを複製できません"}},
  };
  for (const auto& c : cases) {
    // Read anew for each row, so the damage from one case does not carry over.
    Json draft = read_fixture("scene_library_draft.json");
    // The pointer may name a member that does not exist yet, such as s_odd, which the assignment
    // then creates.
    draft[Json::json_pointer(c.pointer)] = parse(c.value);
    const auto saved = save_scene_to_library(draft, c.scene_id);
    ASSERT_FALSE(saved.has_value()) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
  }
}

// An object without its own scene_id takes the nearest one up its parent chain; if the chain
// reaches the top without one, the object is shared and belongs to whichever scene is asked for.
TEST(SceneLibrarySave, ObjectsBelongingToTheScene) {
  const Json document = parse(R"({"objects":{
    "root":{},"a":{"parent_id":"root"},"b":{"parent_id":"a","scene_id":"s2"},"c":{"parent_id":"b"},
    "loop1":{"parent_id":"loop2"},"loop2":{"parent_id":"loop1"},"lost":{"parent_id":"gone"},"odd":{"scene_id":3}}})");
  // c has no scene, but its parent b is in s2, so c is outside s1. a finds no scene up to root and
  // is shared. A chain that loops or ends at an unknown parent leaves the object out. The number
  // in odd is not a scene id, so odd counts as shared.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"root", true}, {"a", true}, {"b", false}, {"c", false}, {"loop1", false}, {"lost", false}, {"odd", true}, {"gone", false}};
  const IdSet in_s1 = collect_scene_object_id_set(document, "s1");
  for (const auto& [id, belongs] : cases) EXPECT_EQ(in_s1.contains(id), belongs) << id;
  // The counterpart of the c row: the scene inherited from b puts it into s2.
  EXPECT_TRUE(collect_scene_object_id_set(document, "s2").contains("c"));
}

}  // namespace
}  // namespace vornakel::domain
