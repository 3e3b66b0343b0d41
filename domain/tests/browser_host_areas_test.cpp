/*
 * Checks the pieces that turn stored objects into area colliders: the number readers, the
 * predicates, the parent chain of world transforms, the collider shapes, the layered set of
 * effective objects and the transform animations. Each test feeds literal JSON to one of these
 * functions and compares the result, or the exact refusal message, with values worked out by hand.
 * The helpers fix a known position and a known animation, so a case needs to state just what
 * differs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "domain/browser_host/area_objects.hpp"
#include "domain/browser_host/transform_animation.hpp"
#include "domain/objects/object_tree.hpp"

namespace vornakel::domain {
namespace {

using runtime_core::Ball;
using support::json_equal;
using runtime_core::Capsule;
using runtime_core::Cuboid;

// Position (1, 2, 3) has three different numbers, so a swapped axis shows up in the results. A
// null parent leaves parent_id out instead of storing a null.
Json object_at(Json scale, Json components = Json::object(), Json parent = nullptr) {
  Json object = {{"kind", "prop"},
                 {"transform", {{"position", {1, 2, 3}}, {"rotation", {0, 0, 0, 1}}, {"scale", scale}}},
                 {"components", components}};
  if (!parent.is_null()) object["parent_id"] = parent;
  return object;
}

// Folds both readers into one text result, in which an empty string stands for success, so that
// the table can hold accepted and refused values side by side.
std::string read_error(const Json& value, bool rotation) {
  if (rotation) {
    auto q = read_rotation_quat(value);
    return q ? "" : q.error();
  }
  auto v = read_vec3_position(value);
  return v ? "" : v.error();
}

TEST(AreaObjects, ReadersRefuseWithTheirMessages) {
  struct Case {
    Json value;
    bool rotation;
    std::string error;
  };
  // A coordinate may be as large as 100000 in either direction, that value included, and 100001 is
  // refused. A wrong count or a null gets the message about the number of elements, while a text
  // among the right number of elements gets the other one. For rotations, a length of 1.04 is
  // still accepted and a length of 2 is not.
  const Case cases[] = {
      {Json::parse("[1, 2]"), false, "位置は3要素です"},
      {nullptr, false, "位置は3要素です"},
      {Json::parse("[0, 0, 100001]"), false, "位置が不正です"},
      {Json::parse("[0, \"1\", 0]"), false, "位置が不正です"},
      {Json::parse("[0, -100000, 100000]"), false, ""},
      {Json::parse("[0, 0, 1]"), true, "回転は4要素です"},
      {Json::parse("[0, 0, \"0\", 1]"), true, "回転が不正です"},
      {Json::parse("[0, 0, 0, 2]"), true, "回転を正規化してください"},
      {Json::parse("[0, 0, 0, 1.04]"), true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.value, c.rotation), c.error) << c.value.dump();
  // An accepted rotation is brought to unit length: 1.04 / 1.04 gives a w of 1.
  EXPECT_EQ(*read_rotation_quat(Json::parse("[0, 0, 0, 1.04]")), (Quatf{0, 0, 0, 1}));
}

TEST(AreaObjects, PredicatesReadOnlyTheirKeys) {
  // Grabbable alone is enough, even with a static body type. The next two checks show that
  // grabbable must be the boolean true, since 1 does not count, and that a kinematic body is
  // enough without it.
  EXPECT_TRUE(object_is_physical_item(Json::parse(
      R"({"components": {"physics": {"body_type": "static"}, "interaction": {"grabbable": true}}})")));
  EXPECT_FALSE(object_is_physical_item(Json::parse(R"({"components": {"interaction": {"grabbable": 1}}})")));
  EXPECT_TRUE(object_is_physical_item(Json::parse(R"({"components": {"physics": {"body_type": "kinematic"}}})")));
  // A missing shape and one that is not text are accepted like the three named shapes. The names
  // are case-sensitive, so "Box" is refused.
  for (const char* shape : {R"({})", R"({"shape": "box"})", R"({"shape": "sphere"})", R"({"shape": "capsule"})",
                            R"({"shape": 3})"})
    EXPECT_TRUE(area_shape_is_supported({{"components", {{"collision", Json::parse(shape)}}}})) << shape;
  for (const char* shape : {R"({"shape": "mesh"})", R"({"shape": "Box"})"})
    EXPECT_FALSE(area_shape_is_supported({{"components", {{"collision", Json::parse(shape)}}}})) << shape;

  const Json document = Json::parse(R"({"automations": {
      "a": {"trigger": {"type": "area.entered", "object_id": "door"}},
      "b": {"enabled": false, "trigger": {"type": "area.exited", "object_id": "lamp"}},
      "c": {"enabled": "no", "trigger": {"type": "area.exited", "object_id": "gone"}}}})");
  const Json objects = Json::parse(R"({"door": {}, "lamp": {}, "zone": {"kind": "volume"},
      "odd": {"components": {"collision": {"is_trigger": "true"}}}})");
  // The door comes from automation "a" and the zone from its volume kind. The lamp is missing
  // because "b" has enabled set to false. The text "no" does not disable "c", but its target is
  // not among the objects. The text "true" does not make "odd" a trigger.
  EXPECT_EQ(collect_area_automation_entries(document, objects), (TextSet{"door", "zone"}));
}

TEST(AreaObjects, WorldTransformFollowsParentsAndRefusesBadChains) {
  Json objects = {{"root", object_at({2, 2, 2})}, {"child", object_at({1, 1, 1}, Json::object(), "root")},
                  {"flat", object_at({1, 0, 1})}, {"orphan", object_at({1, 1, 1}, Json::object(), "nobody")},
                  {"a", object_at({1, 1, 1}, Json::object(), "b")}, {"b", object_at({1, 1, 1}, Json::object(), "a")}};
  TransformCache cache;
  // The calls share one cache but each gets its own resolving set, because that set tracks the
  // chain being followed in a single lookup.
  auto world = [&](const std::string& id) {
    ResolvingSet resolving;
    auto m = world_transform_of_object(id, objects, cache, resolving);
    return m ? std::string() : m.error();
  };
  EXPECT_EQ(world("child"), "");
  // Resolving the child also stores its parent, so siblings need not work it out again.
  EXPECT_TRUE(cache.contains("root"));
  // The child at (1, 2, 3) under a root scaled by 2 at (1, 2, 3).
  EXPECT_FLOAT_EQ(cache.at("child").at(0, 3), 3.0f);
  // Column 3 holds the translation. The parent's scale applies to the child's position before the
  // parent's own is added: x is 2 * 1 + 1 = 3 and z is 2 * 3 + 3 = 9.
  EXPECT_FLOAT_EQ(cache.at("child").at(2, 3), 9.0f);
  EXPECT_EQ(world("flat"), "縮尺が不正です");
  EXPECT_EQ(world("orphan"), "物体の親がありません");
  // a and b name each other as parent, so the lookup has to stop when it meets an object it is
  // still resolving.
  EXPECT_EQ(world("a"), "物体の階層が不正です");
  EXPECT_EQ(world("missing"), "物体の親がありません");

  // A chain of 128 uncached objects resolves; one of 129 does not.
  Json chain = Json::object();
  // n0 has no parent and each later object hangs from the one before, so reaching the root from
  // n127 takes 128 objects and from n128 takes 129.
  for (int i = 0; i < 129; ++i)
    chain["n" + std::to_string(i)] = object_at({1, 1, 1}, Json::object(), i == 0 ? Json() : Json("n" + std::to_string(i - 1)));
  for (auto [top, expected] : {std::pair{"n127", ""}, std::pair{"n128", "物体の階層が不正です"}}) {
    // A fresh cache is needed for each lookup. With the ancestors of n128 already stored by the
    // first one, its chain would be too short to reach the limit.
    TransformCache fresh;
    ResolvingSet resolving;
    auto m = world_transform_of_object(top, chain, fresh, resolving);
    EXPECT_EQ(m ? std::string() : m.error(), expected) << top;
  }
}

TEST(AreaColliders, ShapesFollowComponentsAndScale) {
  const Json scaled = {2, 1, 3};
  const Json unit = {1, 1, 1};
  struct Case {
    const char* name;
    Json object;
    std::optional<runtime_core::Shape> shape;
  };
  // Without a size the edges default to 1, and a cuboid holds half of each scaled edge: scale (2,
  // 1, 3) gives (1, 0.5, 1.5). A sphere of size 2 has radius 1, multiplied by the largest scale,
  // here 3. A capsule's half length is half the height less the radius, 2 / 2 - 0.3 = 0.7, and at
  // least 0.01. A null or malformed size gives no collider instead of the default, and a radius of
  // 0 rules out even a box.
  const Case cases[] = {
      {"volume without collision", object_at(unit, Json::object()), std::nullopt},
      {"trigger box", object_at(scaled, {{"collision", {{"is_trigger", true}}}}), Cuboid{{1, 0.5f, 1.5f}}},
      {"sphere", object_at(unit, {{"collision", {{"shape", "sphere"}, {"size", {2, 2, 2}}}}}), Ball{1}},
      {"scaled sphere", object_at(scaled, {{"collision", {{"shape", "sphere"}, {"size", {2, 2, 2}}}}}), Ball{3}},
      {"short capsule", object_at(unit, {{"collision", {{"shape", "capsule"}, {"radius", 0.5}, {"size", unit}}}}),
       Capsule{0.01f, 0.5f}},
      {"capsule", object_at(unit, {{"collision", {{"shape", "capsule"}, {"radius", 0.3}, {"size", {1, 2, 1}}}}}),
       Capsule{0.7f, 0.3f}},
      {"mesh", object_at(unit, {{"collision", {{"shape", "mesh"}}}}), std::nullopt},
      {"disabled", object_at(unit, {{"collision", {{"enabled", false}}}}), std::nullopt},
      {"enabled as text", object_at(unit, {{"collision", {{"enabled", "no"}}}}), Cuboid{{0.5f, 0.5f, 0.5f}}},
      {"null size", object_at(unit, {{"collision", {{"size", nullptr}}}}), std::nullopt},
      {"text in size", object_at(unit, {{"collision", {{"size", {1, "1", 1}}}}}), std::nullopt},
      {"geometry size", object_at(unit, {{"collision", Json::object()}, {"geometry", {{"size", {4, 1, 4}}}}}),
       Cuboid{{2, 0.5f, 2}}},
      {"box of radius 0", object_at(unit, {{"collision", {{"shape", "box"}, {"radius", 0}}}}), std::nullopt},
      {"flat size", object_at(unit, {{"collision", {{"size", {1, 0, 1}}}}}), std::nullopt},
      {"missing parent", object_at(unit, {{"collision", Json::object()}}, "nobody"), std::nullopt},
  };
  Json objects = Json::object();
  for (const Case& c : cases) objects[c.name] = c.object;
  // All cases go through one call, so this also shows that an object which cannot be built is left
  // out without stopping the others.
  const AreaColliders colliders = build_area_colliders(objects);
  for (const Case& c : cases) {
    auto found = colliders.find(c.name);
    // An object for which no shape is expected must be absent from the result, not present with an
    // empty one.
    ASSERT_EQ(found != colliders.end(), c.shape.has_value()) << c.name;
    if (!c.shape) continue;
    EXPECT_EQ(found->second.shape, *c.shape) << c.name;
    EXPECT_EQ(found->second.pose.translation, (Vec3f{1, 2, 3})) << c.name;
  }
}

TEST(AreaColliders, TurnedParentGivesTheChildItsRotation) {
  const float s = std::sqrt(0.5f);
  Json parent = object_at({1, 1, 1});
  // Components are in the order x, y, z, w, so this is a quarter turn about Y.
  parent["transform"]["rotation"] = {0, s, 0, s};
  Json objects = {{"parent", parent}, {"child", object_at({1, 1, 1}, {{"collision", Json::object()}}, "parent")}};
  const auto colliders = build_area_colliders(objects);
  const auto& pose = colliders.at("child").pose;
  // The child has no turn of its own, so its world rotation equals its parent's.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pose.rotation[i], (Quatf{0, s, 0, s})[i], 1e-6f);
  // The child's own (1, 2, 3) turned a quarter about Y is (3, 2, -1), then moved by (1, 2, 3).
  EXPECT_NEAR(pose.translation[0], 4, 1e-5f);
  // The turn must come before the move: (3, 2, -1) + (1, 2, 3) = (4, 4, 2). Moving first and
  // turning afterwards would give (6, 4, -2).
  EXPECT_NEAR(pose.translation[1], 4, 1e-5f);
  EXPECT_NEAR(pose.translation[2], 2, 1e-5f);
}

TEST(EffectiveObjects, LayersApplyInOrderAndSceneMembershipHolds) {
  // Each entry tests one rule. The lamp gets a nested override, the shelf exists in several
  // layers, and the cup has no scene of its own but belongs to its parent's. loop_a names the
  // hall, yet its parents form a loop. gone is deleted, while the text "yes" does not delete kept,
  // and cellar_box is in another scene.
  const Json state = Json::parse(R"({
    "document": {
      "objects": {
        "lamp": {"id": "lamp", "kind": "prop", "scene_id": "hall", "transform": {"position": [0, 0, 0]},
                 "components": {"light": {"on": false}, "geometry": {"size": [1, 1, 1]}}},
        "shelf": {"id": "shelf", "kind": "prop", "scene_id": "hall", "components": {"geometry": {}}},
        "cup": {"id": "cup", "kind": "prop", "parent_id": "shelf"},
        "loop_a": {"id": "loop_a", "parent_id": "loop_b", "scene_id": "hall"},
        "loop_b": {"id": "loop_b", "parent_id": "loop_a"},
        "gone": {"id": "gone", "scene_id": "hall"},
        "kept": {"id": "kept", "scene_id": "hall"},
        "cellar_box": {"id": "cellar_box", "scene_id": "cellar"}},
      "scene_presets": {"hall": {"object_overrides": {
        "lamp": {"components": {"light": {"on": true}}, "transform": {"position": [1, 1, 1]}},
        "shelf": {"name": "Shelf"}}}}},
    "runtime_spawned": {"shelf": {"id": "shelf", "kind": "spawned", "scene_id": "hall"}},
    "runtime_objects": {
      "shelf": {"components": {"physics": {}}},
      "gone": {"deleted": true},
      "kept": {"deleted": "yes"}}})");
  const Json hall = effective_runtime_objects(state, "hall");
  std::vector<std::string> ids;
  for (const auto& [id, object] : hall.items()) ids.push_back(id);
  // JSON objects iterate in key order, so the expected ids are alphabetical and not in the order
  // of the document.
  EXPECT_EQ(ids, (std::vector<std::string>{"cup", "kept", "lamp", "shelf"}));
  EXPECT_EQ(hall["lamp"]["components"]["light"]["on"], true);
  // The preset override names just the light, so the geometry must survive: overrides are merged
  // into nested objects.
  EXPECT_TRUE(hall["lamp"]["components"].contains("geometry"));
  EXPECT_EQ(hall["lamp"]["transform"]["position"], Json::parse("[1, 1, 1]"));
  // The spawned version wins, with the override and the runtime entry's whole components.
  EXPECT_EQ(hall["shelf"]["kind"], "spawned");
  EXPECT_EQ(hall["shelf"]["name"], "Shelf");
  EXPECT_TRUE(json_equal(hall["shelf"]["components"], Json::parse(R"({"physics": {}})")));
  // With no scene chosen, objects that belong to a scene, directly or through a parent, are not
  // returned.
  EXPECT_TRUE(effective_runtime_objects(state, std::nullopt).empty());
}

// The defaults run from 10000 to 12000 and move x from 0 to 8, so x divided by 8 is the progress.
// At 10500 that is 500 / 2000, a quarter, and x is 2.
Json animation(Json extra = Json::object()) {
  Json entry = {{"kind", "transform"},
                {"target_object_id", "box"},
                {"from", {{"position", {0, 0, 0}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}},
                {"to", {{"position", {8, 0, 4}}, {"rotation", {0, 0, 0, 1}}, {"scale", {3, 1, 1}}}},
                {"duration_ms", 2000},
                {"started_at", 10000}};
  // Keys are assigned and not merge-patched, because a null such as started_at must be stored and
  // a new from or to must replace the old one whole.
  for (const auto& [key, value] : extra.items()) entry[key] = value;
  return entry;
}

// The x of the sampled position (from 0 to 8), or null when the transform was left alone.
Json sampled_x(const Json& entry, std::int64_t now, SceneId scene = std::nullopt) {
  const Json state = {{"animations", {{"animation_1", entry}}}};
  Json objects = {{"box", {{"transform", {{"position", {-1, -1, -1}}, {"keep", true}}}}}};
  apply_transform_animations(state, scene, objects, now);
  const Json& transform = objects["box"]["transform"];
  // An applied animation replaces the whole transform, so a surviving keep marks one that was left
  // alone. Testing the position instead could not tell a skipped animation from one that happened
  // to give the same numbers.
  if (transform.contains("keep")) return nullptr;
  return transform["position"][0];
}

TEST(TransformAnimation, ProgressFollowsTheClock) {
  struct Case {
    const char* name;
    Json extra;
    std::int64_t now;
    Json x;
  };
  // Progress is held between 0 and 1, so a future start gives 0 and a late time gives 8. Smooth
  // easing turns 0.25 into 3 * 0.25^2 - 2 * 0.25^3 = 0.15625. With no start time or with playing
  // false, elapsed_ms replaces the clock: 300 / 1000 and 500 / 2000. A duration stored as a
  // floating-point number is not used. After 250 ms x is 2, which corresponds to a duration of
  // 1000, not 1500.
  const Case cases[] = {
      {"a quarter of the way", Json::object(), 10500, 2.0},
      {"smooth", {{"easing", "smooth"}}, 10500, 8 * 0.15625},
      {"other easing is linear", {{"easing", "bouncy"}}, 10500, 2.0},
      {"past the end", Json::object(), 99999, 8.0},
      {"stopped clock", {{"started_at", nullptr}, {"elapsed_ms", 300}, {"duration_ms", 1000}}, 99999,
       static_cast<double>(8 * 0.3f)},
      {"paused", {{"playing", false}, {"elapsed_ms", 500}}, 99999, 2.0},
      {"start in the future", Json::object(), 5000, 0.0},
      {"zero duration", {{"duration_ms", 0}}, 10001, 8.0},
      {"duration with a fraction", {{"duration_ms", 1500.0}}, 10250, 2.0},
      {"bad rotation", {{"from", {{"position", {0, 0, 0}}, {"rotation", {0, 0, 0, 1.0954}}, {"scale", {1, 1, 1}}}}},
       10500, nullptr},
      {"four-number position", {{"to", {{"position", {0, 0, 0, 0}}, {"rotation", {0, 0, 0, 1}}, {"scale", {1, 1, 1}}}}},
       10500, nullptr},
      {"other kind", {{"kind", "color"}}, 10500, nullptr},
      {"target not in the set", {{"target_object_id", "lamp"}}, 10500, nullptr},
      {"scene only", {{"scene_id", "hall"}}, 10500, nullptr},
  };
  for (const Case& c : cases) EXPECT_TRUE(json_equal(sampled_x(animation(c.extra), c.now), c.x)) << c.name;
  // An animation tied to a scene applies when that same scene is asked for. The table above covers
  // the call without a scene, which skips it as the cellar does here.
  EXPECT_TRUE(json_equal(sampled_x(animation({{"scene_id", "hall"}}), 10500, "hall"), 2.0));
  EXPECT_TRUE(json_equal(sampled_x(animation({{"scene_id", "hall"}}), 10500, "cellar"), nullptr));
}

TEST(TransformAnimation, WritesExactlyTheThreeKeysAndTakesTheShortArc) {
  // (0, 0, 0, -1) is the same orientation as the starting (0, 0, 0, 1) with the sign reversed.
  // Blending the two directly would pass through zero at the halfway point.
  const Json state = {{"animations",
                       {{"animation_1", animation({{"to", {{"position", {8, 0, 4}},
                                                            {"rotation", {0, 0, 0, -1}},
                                                            {"scale", {3, 1, 1}}}}})}}}};
  Json objects = {{"box", {{"transform", {{"position", {9, 9, 9}}, {"extra", 1}}}}}};
  const Json before = state;
  apply_transform_animations(state, std::nullopt, objects, 11000);
  // At 11000 the animation is half done, so x is 4, z is 2 and the x scale is 2. The earlier
  // position and the key extra are gone, because the transform is replaced and not merged.
  EXPECT_TRUE(json_equal(objects["box"]["transform"],
                         Json::parse(R"({"position": [4.0, 0.0, 2.0], "rotation": [0.0, 0.0, 0.0, 1.0],
                                         "scale": [2.0, 1.0, 1.0]})")))
      << objects.dump();
  // Sampling writes to the given objects and must leave the stored animation untouched, since
  // later ticks calculate from it again.
  EXPECT_TRUE(json_equal(state, before));

  // Past the end a turn lands on the target orientation, negated for the short arc.
  const float s = std::sqrt(0.5f);
  Json turn = animation({{"to", {{"position", {0, 0, 0}}, {"rotation", {0, -s, 0, -s}}, {"scale", {1, 1, 1}}}}});
  // The target needs no earlier position, rotation or scale: an empty transform is enough to
  // receive the result.
  Json turned = {{"box", {{"transform", Json::object()}}}};
  apply_transform_animations({{"animations", {{"a", turn}}}}, std::nullopt, turned, 50000);
  const Json& q = turned["box"]["transform"]["rotation"];
  // The target's product with the starting rotation is -s, so its sign is reversed and both
  // components come out as +s.
  EXPECT_NEAR(q[1].get<double>(), s, 1e-6);
  EXPECT_NEAR(q[3].get<double>(), s, 1e-6);
}

}  // namespace
}  // namespace vornakel::domain
