/*
 * Checks the helpers that pick ids, titles, numbers and leases out of session JSON, using small
 * literal documents. Most id results pass through one join helper, so a single string compare
 * covers both the members and their order. The last test walks through a scene reset: the bound
 * object ids are found first, and that same set then feeds the lease step and the search for
 * timers and animations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "domain/world/scene_library_walks.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/world/library_selections.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

template <class Set>
std::string joined(const Set& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ",") + std::string(id);
  return out;
}

TEST(LibrarySelections, IdsRenamesAndNumbers) {
  // An entry counts only if it is an object with a text id. The number 5, the bare "b" and the
  // empty object are skipped, and the second "a" merges with the first.
  EXPECT_EQ(joined(collect_entry_id_set(parse(R"([{"id":"a"},{"id":5},"b",{},{"id":"a"}])"))), "a");

  support::SeededRandomSource random{9};
  std::string kept;
  // The table holds only the keys that get a new name, so kept lists what was renamed, not what
  // was left alone.
  for (const auto& [key, renamed] : state_key_renames({"room.music", "room:flag", "room", "roomx.score", "score"}, random)) {
    EXPECT_TRUE(renamed.starts_with("scene_state_")) << renamed;
    EXPECT_EQ(renamed.size(), std::string("scene_state_").size() + 36);  // the hyphenated UUID of world edits
    kept += key + " ";
  }
  // "room.music" and "room:flag" get no entry. "roomx.score" does, which shows that "room" must be
  // followed by the separator itself to exempt a key.
  EXPECT_EQ(kept, "room roomx.score score ");
  const std::string scene = "scene_copy_0123456789abcdef0123456789abcdef";
  EXPECT_EQ(custom_event_renames({"custom.door"}, scene).at("custom.door"), "custom." + scene + ".door");
  const RenameTable entities = entity_id_renames({"a", "b"}, random);
  EXPECT_NE(entities.at("a"), entities.at("b"));

  // The maximum starts from zero, so orders of -3 and -1 give 0. The text "9" and the entry 7,
  // which is no object, are passed over and leave 3.
  const std::pair<const char*, double> orders[] = {
      {R"({"a":{"order":-3},"b":{"order":-1}})", 0.0}, {R"({"a":{"order":2.5},"b":{"order":2}})", 2.5},
      {"{}", 0.0}, {R"({"a":{"order":"9"},"b":7,"c":{"order":3}})", 3.0}};
  for (const auto& [presets, max] : orders) {
    const Json value = parse(presets);
    EXPECT_EQ(max_order_value({&value}), max) << presets;
  }

  // The reciprocal of zero has no JSON number and comes out as null, keeping its place in the
  // array.
  EXPECT_EQ(compact(numbers_to_json_array(reciprocal_numbers(parse("[2,0.5,0]")))), "[0.5,2.0,null]");
  const std::vector<double> negated = negated_numbers(parse("[1,-2,0]"));
  EXPECT_EQ(compact(numbers_to_json_array(negated)), "[-1.0,2.0,-0.0]");
  // Negative zero compares equal to zero, so the sign bit has to be read on its own.
  EXPECT_TRUE(std::signbit(negated[2]));
}

TEST(LibrarySelections, ScenesTitlesAndRetention) {
  const Json document = parse(R"({"scene_presets":{"s1":{"title":5,"name":"Hall"},"s2":{"title":"Yard"}},
    "objects":{"a":{"scene_id":"s1"},"b":{"parent_id":"a"},"c":{"scene_id":"s2"},"d":{},"e":{"parent_id":"f"},
               "f":{"parent_id":"e"},"g":{"parent_id":"missing"}}})");
  // A title that isn't text falls back to the name, and a scene the document lacks falls back to
  // its id.
  EXPECT_EQ(compact(Json(collect_scene_preset_titles({"s1", "s2", "s9"}, document))),
            R"([{"id":"s1","name":"Hall"},{"id":"s2","name":"Yard"},{"id":"s9","name":"s9"}])");
  // Object b belongs through its parent a, and d counts because it names neither scene nor parent.
  // The e and f loop must end without a match, as must g, whose parent doesn't exist.
  EXPECT_EQ(joined(collect_scene_object_id_set(document, "s1")), "a,b,d");
  Json overrides = parse(R"({"a":1,"b":2})");
  retain_keys_in_set(overrides, {"b"});
  EXPECT_EQ(compact(overrides), R"({"b":2})");
  // An empty set keeps nothing; it doesn't mean "no filter".
  retain_keys_in_set(overrides, {});
  EXPECT_EQ(compact(overrides), "{}");
  EXPECT_EQ(joined(collect_keys_missing_from_map({"a", "b", "c"}, {"b"})), "a,c");
  EXPECT_EQ(joined(select_lua_script_ids({"a", "b"}, {{"a", "lua_scripts"}, {"b", "objects"}})), "a");
  EXPECT_EQ(object_reference_set(parse(R"(["o",1])")).size(), 1u);
}

TEST(ActivationSelections, ResourceBlockingLeases) {
  const std::int64_t now = 1000;
  const Json actor = parse(R"({"id":"me"})");
  // With now at 1000, a lease that expires at 1000 is already over and one at 1001 still blocks.
  // The actor's own lease, one without a holder, one with a text generation and one with the mode
  // "other" don't block.
  const std::pair<const char*, bool> cases[] = {
      {R"({"holder":"x","generation":1,"mode":"edit","lifetime":"timed","expires_at":1000})", false},
      {R"({"holder":"x","generation":1,"mode":"edit","lifetime":"timed","expires_at":1001})", true},
      {R"({"holder":"me","generation":1,"mode":"edit","lifetime":"hold"})", false},
      {R"({"generation":1,"mode":"edit","lifetime":"hold"})", false},
      {R"({"holder":"x","generation":"one","mode":"edit","lifetime":"timed","expires_at":9000})", false},
      {R"({"holder":"x","generation":1,"mode":"other","lifetime":"hold"})", false},
  };
  for (const auto& [text, blocks] : cases) {
    Json lease = parse(text);
    // With no object ids in the lease, only the resource reference can cause a match.
    lease["object_ids"] = Json::array();
    lease["resource_ids"] = parse(R"([{"collection":"handouts","id":"h"}])");
    EXPECT_EQ(collect_leases_for_resources(lease, actor, now, "handouts", "h"), blocks) << text;
    EXPECT_FALSE(collect_leases_for_resources(lease, actor, now, "cutins", "h")) << text;
  }
}

TEST(ActivationSelections, SceneResetRemovals) {
  Json state = parse(R"({
    "document":{"objects":{"bound":{"scene_id":"S"},"free":{},"item":{"scene_id":"S"}}},
    "items":{"item":{"owner_participant_id":"p"}},
    "leases":{"a":{"object_ids":["bound"]},"b":{"object_ids":[7,"free"]},
              "c":{"holder":"p","mode":"edit","lifetime":"hold"},"d":{"holder":"p","mode":"edit","lifetime":"timed"},
              "e":{"holder":"q","mode":"grab","lifetime":"timed"}},
    "timers":{"t":{"scene_id":"S"}},"animations":{"x":{"scene_id":"T","target_object_id":"bound"},"y":{"scene_id":"T"}}})");
  const IdSet bound = collect_scene_bound_object_ids(state, std::string("S"));
  // "item" also names scene S but has an entry under items, so it isn't bound to the scene.
  EXPECT_EQ(joined(bound), "bound");
  EXPECT_EQ(drop_leases_on_objects(state, bound).size(), 1u);
  std::string removed;
  for (const auto& [key, entry] : collect_activation_targets(state, "S", bound)) removed += key;
  // Timer t goes by its scene. Animation x plays in scene T but targets a bound object, so it goes
  // too, while y stays.
  EXPECT_EQ(removed, "tx");
  removed.clear();
  for (const auto& [key, entry] : collect_activation_leases(state, {"p"})) removed += key;
  // Of the two leases p holds, only the one with lifetime "hold" is collected.
  EXPECT_EQ(removed, "c");
  EXPECT_EQ(joined(collect_collection_ids_of_both(parse(R"({"k":{"a":1}})"), parse("{}"), "k")), "a");
  // The same id in two collections is reported twice, once for each collection.
  EXPECT_EQ(joined(collect_changed_entity_ids({{"objects", "a"}, {"scene_presets", "a"}})), "a,a");
  EXPECT_TRUE(item_holds_object("i", parse(R"({"object_ids":["o"]})"), "o"));
  // The number 1 is not the text "1": ids match without conversion.
  EXPECT_FALSE(item_holds_object("i", parse(R"({"object_ids":[1]})"), "1"));
}

}  // namespace
}  // namespace vornakel::domain
