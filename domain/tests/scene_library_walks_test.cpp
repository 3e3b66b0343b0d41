/*
 * Tests the building blocks of scene saving and loading on small hand-written JSON: indexing
 * entity ids, finding references, assets, event names and session variables in a tree, reading and
 * rewriting Lua string literals, and building stripped or empty parts. The tree walks decide by
 * key name and by the type of a step, not by the value alone. The index of known ids then filters
 * what counts as a reference. The Lua functions work on source text, so many cases deal with where
 * a literal or a comment ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/world/scene_library_walks.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {
namespace {

// On bad text the test is marked failed and goes on with a JSON null.
Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

using Ids = std::set<std::string>;

TEST(SceneLibraryWalks, EntityIndex) {
  // cutins is a string here, so it is skipped without an error, and asset_refs holds assets, which
  // do not enter the index.
  const auto index = collect_document_entity_ids(parse(
      R"~({"objects":{"o1":{}},"scene_presets":{"s1":{}},"lua_scripts":{"l1":{}},"cutins":"no","asset_refs":{"a":{}}})~"));
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(*index, (EntityIndex{{"o1", "objects"}, {"s1", "scene_presets"}, {"l1", "lua_scripts"}}));
  const DomainError ambiguous{"ambiguous_reference", "制作情報のIDが重複しているためシーンを複製できません"};
  // The index has one entry per id, so an id used in two collections cannot be represented and is
  // refused.
  EXPECT_EQ(collect_document_entity_ids(parse(R"~({"handouts":{"x":{}},"cutins":{"x":{}}})~")).error(), ambiguous);
  // A document that is not an object is accepted, not reported as an error.
  EXPECT_TRUE(collect_document_entity_ids(parse("[1]")).has_value());
}

TEST(SceneLibraryWalks, IdReferenceKeys) {
  // "_id" is enough as a bare ending, and dependency_asset_ids counts as a reference key although
  // asset_ids does not.
  for (const char* key : {"id", "target_object_id", "character_ids", "scenes", "dependency_asset_ids", "_id", "cutins",
                          "objects", "scripts", "characters", "object_overrides", "scene_id"})
    EXPECT_TRUE(is_id_reference_key(key)) << key;
  // These must stay out: treating an asset key as an id reference would let asset names be renamed
  // along with entities. "identity" shows that the start of a key is not enough.
  for (const char* key : {"asset_id", "thumbnail_asset_id", "asset_ids", "identity", "x", "", "ids", "scene"})
    EXPECT_FALSE(is_id_reference_key(key)) << key;
}

TEST(SceneLibraryWalks, KnownIdReferences) {
  // Only ids listed here can be found, so "zz" in the cases below is dropped even under a
  // reference key.
  const EntityIndex index = {{"o1", "objects"}, {"o2", "objects"}, {"s1", "scene_presets"}, {"l1", "lua_scripts"}};
  struct Case {
    const char* value;
    Ids found;
  };
  // id and parent_id are reference keys but are not reported here, nor is anything nested in
  // parent_id. Under object_overrides the keys count, so o2 is found, while o1 under the unrelated
  // key x is not. For event.match the path must end in _id or _ids; a path of plain "id" does not
  // count.
  const std::vector<Case> cases = {
      {R"~({"target_object_id":"o1","other":"o2"})~", {"o1"}},
      {R"~({"object_ids":["o1","zz","o2"]})~", {"o1", "o2"}},
      {R"~({"object_overrides":{"o2":{"x":"o1"}}})~", {"o2"}},
      {R"~({"id":"o1","name":"o2","title":"s1","parent_id":"o1","body":"o2"})~", {}},
      {R"~({"parent_id":{"scene_id":"s1"}})~", {}},
      {R"~({"type":"event.match","path":"payload.object_id","value":"o1"})~", {"o1"}},
      {R"~({"type":"event.match","path":"_ids","value":["o2"]})~", {"o2"}},
      {R"~({"type":"event.match","path":"payload.object","value":"o1"})~", {}},
      {R"~({"type":"event.match","path":"id","value":"o1"})~", {}},
      {R"~({"actions":[{"type":"lua.run","script_id":"l1"}],"scene_id":"s1"})~", {"l1", "s1"}},
      {R"~("o1")~", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(known_id_references(parse(c.value), index), c.found) << c.value;
  std::set<std::string> in_context;
  // Passing true treats the value as if it stood under a reference key, so bare strings and object
  // keys count. With false, a lone "o1" gives nothing, as the last row above shows.
  collect_known_id_references(parse(R"~(["o1",{"o2":1}])~"), index, true, in_context);
  EXPECT_EQ(in_context, (Ids{"o1", "o2"}));
  // o1 is a known id but belongs to objects, so only the script remains.
  EXPECT_EQ(lua_script_references(parse(R"~({"script_id":"l1","object_id":"o1"})~"), index), (IdSet{"l1"}));

  struct Dynamic {
    const char* automation;
    bool dynamic;
  };
  // Both conditions are needed: a script that the index knows and event.emit in the list of
  // actions. The same word as a plain string instead of a list does not count.
  for (const auto& c : std::vector<Dynamic>{
           {R"~({"script_id":"l1","capabilities":{"actions":["event.emit"]}})~", true},
           {R"~({"script_id":"l1","capabilities":{"actions":["object.move"]}})~", false},
           {R"~({"script_id":"nope","capabilities":{"actions":["event.emit"]}})~", false},
           {R"~({"capabilities":{"actions":["event.emit"]}})~", false},
           {R"~({"script_id":"l1","capabilities":{"actions":"event.emit"}})~", false},
       })
    EXPECT_EQ(automation_raises_dynamic_lua_events(parse(c.automation), index), c.dynamic) << c.automation;
}

TEST(SceneLibraryWalks, TreeCollections) {
  // One tree feeds four walks. Much of it is there to be ignored: everything below asset_refs, the
  // empty asset_id, the numbers among the assets, the type "custom" without its dot, and the
  // numeric id at the top.
  const Json tree = parse(R"~({
    "asset_refs": {"hidden": {"asset_id": "hidden2"}},
    "a": {"asset_id": "", "model_asset_id": "m1", "asset": "a1", "asset_ref": 5},
    "b": [{"assets": ["x1", 3], "dependency_asset_ids": ["d1"], "asset_ids": ["i1"]}],
    "c": {"body": "see ![p](asset://img1) and ![q](asset://img2)"},
    "d": {"type": "custom.go", "then": [{"type": "custom."}, {"type": "custom"}, {"type": "event.emit"}]},
    "e": [{"type": "state.set", "key": "k1"}, {"type": "state.compare", "scope": "session", "key": "k2"},
          {"type": "state.increment", "scope": "scene", "key": "k3"}, {"type": "state.set", "scope": 4, "key": "k4"},
          {"type": "state.other", "key": "k5", "inner": {"type": "state.set", "key": "k6", "id": "x"}}],
    "id": 7
  })~");
  Ids assets, events, keys, ids;
  collect_asset_ids_in_tree(tree, assets);
  collect_custom_event_types(tree, events);
  // k1 has no scope and k4 a scope that is not a string, and both count as session variables. k3
  // has the scope scene and is left out. state.other is no state step, so k5 is skipped, but the
  // walk still goes inside it and finds k6.
  collect_session_variable_keys(tree, keys);
  collect_id_strings(tree, ids);
  EXPECT_EQ(assets, (Ids{"a1", "d1", "i1", "img1", "img2", "m1", "x1"}));
  EXPECT_EQ(events, (Ids{"custom.", "custom.go"}));
  EXPECT_EQ(keys, (Ids{"k1", "k2", "k4", "k6"}));
  EXPECT_EQ(ids, (Ids{"x"}));
}

TEST(SceneLibraryWalks, LuaLiterals) {
  struct Case {
    const char* source;
    Ids literals;
  };
  // Escapes are kept as written, so a\"b keeps its backslash. A long bracket closes only with the
  // same number of equals signs: ]] ends neither [==[ nor --[==[. An unclosed string yields
  // nothing, and an unclosed block comment hides the rest of the source. With a space between the
  // brackets, [ [ opens no literal.
  const std::vector<Case> cases = {
      {R"~(emit("a") -- "b")~", {"a"}},
      {"x = 'one' .. \"two\"", {"one", "two"}},
      {R"~(x = "a\"b")~", {R"~(a\"b)~"}},
      {"x = [==[has ]] inside]==]", {"has ]] inside"}},
      {"x = [[long]] y = [=[]=]", {"long", ""}},
      {"x = \"open", {}},
      {"x = 'a' .. \"open", {"a"}},
      {"--[[ \"c\" ]] y = 'd'", {"d"}},
      {"--[==[ 'c' ]] 'still' ]==] y = 'e'", {"e"}},
      {"--[[ never closed 'c'", {}},
      {"-- line 'c'\ny = 'f'", {"f"}},
      {"t[ [[k]] ] = a[1]", {"k"}},
      {"x = [ [ ] ]", {}},
      {"s = '日本'", {"日本"}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_lua_string_literals(c.source), c.literals) << c.source;

  // A literal is replaced only when its whole content is in the map, so [[custom.a ]] with its
  // trailing space stays. The quotes or brackets around it are kept, and the variable k outside
  // the quotes is not touched.
  const RenameMap map = {{"custom.a", "custom.s.a"}, {"k", "scene_state_1"}};
  const std::vector<std::pair<const char*, const char*>> rewrites = {
      {"emit('custom.a') emit(\"custom.a\") -- 'custom.a'", "emit('custom.s.a') emit(\"custom.s.a\") -- 'custom.a'"},
      {"v = [=[k]=] .. [[custom.a ]]", "v = [=[scene_state_1]=] .. [[custom.a ]]"},
      {"k = 'k' .. \"open k", "k = 'scene_state_1' .. \"open k"},
      {"--[[ 'k' ]] x", "--[[ 'k' ]] x"},
  };
  for (const auto& [source, rewritten] : rewrites) EXPECT_EQ(rewrite_lua_string_literals(source, map), rewritten) << source;

  EXPECT_FALSE(lua_long_bracket_opener("[=x"));
  EXPECT_FALSE(lua_long_bracket_opener(""));
  const auto opener = lua_long_bracket_opener("[===[x");
  ASSERT_TRUE(opener);
  // The opener [===[ is 1 + 3 + 1 = 5 characters long, and its closing bracket repeats the three
  // equals signs. The trailing x is not counted.
  EXPECT_EQ(opener->length, 5u);
  EXPECT_EQ(opener->closing, "]===]");
}

TEST(SceneLibraryWalks, RenameEventTypesAndSessionKeys) {
  Json value = parse(R"~({
    "trigger": {"type": "custom.go"},
    "actions": [{"type": "state.set", "key": "k"}, {"type": "state.set", "scope": "scene", "key": "k"},
                {"type": "event.emit", "key": "k"}, {"type": "custom.go"}],
    "lua": {"source": "emit('custom.go', 'k', 'room.x')"}
  })~");
  // The first map renames event types, the second session keys. k is in both: the state step and
  // the Lua literal become sk, not from_events. The key stays k where the scope is scene or the
  // step is not a state step, and 'room.x' is in neither map.
  rename_event_types_and_session_keys(value, {{"custom.go", "custom.s.go"}, {"k", "from_events"}}, {{"k", "sk"}});
  EXPECT_TRUE(support::json_equal(value, parse(R"~({
    "trigger": {"type": "custom.s.go"},
    "actions": [{"type": "state.set", "key": "sk"}, {"type": "state.set", "scope": "scene", "key": "k"},
                {"type": "event.emit", "key": "k"}, {"type": "custom.s.go"}],
    "lua": {"source": "emit('custom.s.go', 'sk', 'room.x')"}
  })~"))) << value.dump();
}

TEST(SceneLibraryWalks, Builders) {
  // Only the id and title survive. The trigger becomes manual, actions and capabilities are
  // emptied, condition and script_id are dropped, and the scene id is added, so the result refers
  // to nothing but its scene.
  EXPECT_TRUE(support::json_equal(
      disabled_library_automation(parse(R"~({"id":"a","title":"T","condition":{},"script_id":"l","trigger":{"type":"x"},
                                         "enabled":true,"actions":[1],"capabilities":{"actions":["a"]}})~"),
                                  "s1"),
      parse(R"~({"id":"a","title":"T","trigger":{"type":"manual.triggered"},"scene_id":"s1","enabled":false,
               "actions":[],"capabilities":{"actions":[],"objects":[]}})~")));
  // The empty document already has every collection, so entries can be added without checking for
  // the collection first.
  EXPECT_TRUE(support::json_equal(
      empty_saved_document("root", "s1"),
      parse(R"~({"schema_version":"1.0.0","root_object_id":"root","initial_scene_id":"s1","objects":{},"scene_presets":{},
               "automations":{},"lua_scripts":{},"character_templates":{},"handouts":{},"cutins":{},"asset_refs":{},
               "feature_declarations":[]})~")));
  // The text "9" and the entry that is no object are ignored, so 7.5 is the highest order and not
  // 9.
  const Json a = parse(R"~({"x":{"order":3},"y":{"order":7.5},"z":{"order":"9"},"w":5})~");
  const Json b = parse(R"~({"q":{"order":-4}})~");
  EXPECT_EQ(max_order_value({&a, &b}), 7.5);
  // A null pointer is skipped, and the result does not go below 0: the only order here is -4, yet
  // 0.0 comes back.
  EXPECT_EQ(max_order_value({&b, nullptr}), 0.0);
  Json map = parse(R"~({"a":1,"b":2,"c":3})~");
  // The map is changed in place. d is in the set but not in the map, and it is not added.
  retain_keys_in_set(map, {"a", "c", "d"});
  EXPECT_TRUE(support::json_equal(map, parse(R"~({"a":1,"c":3})~")));
}

}  // namespace
}  // namespace vornakel::domain
