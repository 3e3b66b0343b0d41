/*
 * Pins how a scene's lighting inputs are gathered from session state and turned into a bake key,
 * down to the exact text of numbers and strings. The path under test runs from the state through
 * collect_lighting_inputs and lighting_key_text to a SHA-256 digest. The state tests start from
 * one example state, edit a copy of it and compare the inputs or the key with a table of expected
 * results. The reading test covers the shortcut around that path: whether an earlier key may be
 * kept once given objects have been written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domain/scenes/lighting_bake.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vornakel::domain {
namespace {

// Unreadable text is recorded as a failure and then yields a null value, so the calling test goes
// on. The text is printed because the calls come from tables of literals.
Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

// The state's integers appear here as doubles: size [2, 1, 1] is written 2.0,1.0,1.0. Distance
// 15.0 and shadow false are not in the state; they are what a light without those members gets,
// and the sun is on for an empty environment. The key is a digest of these bytes, so a change in
// spacing, member order or number form gives another key.
constexpr const char* example_text =
    R"(["direct-visibility-rgba-v2",16,"ses_1","scene_a",{"planes":[],"boxes":[{"id":"b1","world":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0],"size":[2.0,1.0,1.0]}],"point":{"id":"l1","position":[0.0,3.0,0.0],"distance":15.0,"shadow":false},"sun":true}])";

// The example scene: one box of size 2, 1, 1 at the origin and one point light at height 3.
Json example_state() {
  // The box names scene_a and the light names no scene, yet both count for scene_a. The light
  // leaves out distance, shadow and intensity, so the defaults show in the results. The patches
  // further down address the objects by the ids b1 and l1.
  return parse(R"({
    "id": "ses_1",
    "document": {
      "scene_presets": {"scene_a": {"id": "scene_a", "environment": {}}},
      "objects": {
        "b1": {"id": "b1", "kind": "mesh", "scene_id": "scene_a",
               "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]},
               "components": {"geometry": {"primitive": "box", "size": [2, 1, 1]}}},
        "l1": {"id": "l1", "kind": "light",
               "transform": {"position": [0, 3, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]},
               "components": {"light": {"type": "point"}}}
      }
    }
  })");
}

TEST(LightingBakeKey, ExampleTextAndDigest) {
  const Json state = example_state();
  // The text is checked from inputs collected here, the digest from the state in a single call. If
  // the text matches and the digest does not, look at the hashing or at the session id that the
  // single call takes from the state.
  const auto inputs = collect_lighting_inputs(state, "scene_a");
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(lighting_key_text(*inputs, "ses_1", "scene_a"), example_text);
  // sha256sum of the example text.
  EXPECT_EQ(compute_lighting_bake_key(state, "scene_a").value_or(""),
            "153bd3a88d40e3b6234029bafbe147978aaf438109db69b0ccdb2be61985712e");
}

TEST(LightingBakeKey, StableUnderKeyOrder) {
  const Json reordered = parse(R"({
    "document": {
      "objects": {
        "l1": {"components": {"light": {"type": "point"}}, "kind": "light", "id": "l1",
               "transform": {"scale": [1, 1, 1], "rotation": [0, 0, 0, 1], "position": [0, 3, 0]}},
        "b1": {"components": {"geometry": {"size": [2, 1, 1], "primitive": "box"}}, "scene_id": "scene_a",
               "transform": {"scale": [1, 1, 1], "position": [0, 0, 0], "rotation": [0, 0, 0, 1]},
               "kind": "mesh", "id": "b1"}
      },
      "scene_presets": {"scene_a": {"environment": {}, "id": "scene_a"}}
    },
    "id": "ses_1"
  })");
  // Two empty results would also compare equal; that the example has a key at all is held by the
  // digest test above.
  EXPECT_EQ(compute_lighting_bake_key(reordered, "scene_a"), compute_lighting_bake_key(example_state(), "scene_a"));
}

TEST(LightingBakeKey, KeyFollowsCountedContentOnly) {
  const Json base = example_state();
  const auto key = compute_lighting_bake_key(base, "scene_a");
  struct Case {
    const char* name;
    const char* patch;
    bool same_key;
  };
  // A merge patch merges objects member by member, replaces arrays whole and removes a member
  // given as null. An id of 7 is no text, and the key no longer matches the one for ses_1. The
  // last two rows add objects that do not count: a sphere, and a mesh whose empty geometry would
  // count as a box if no animation targeted it.
  const std::vector<Case> cases = {
      {"other session", R"({"id":"ses_2"})", false},
      {"no session id", R"({"id":7})", false},
      {"counted box moved", R"({"document":{"objects":{"b1":{"transform":{"position":[1,0,0]}}}}})", false},
      {"sphere moved",
       R"({"document":{"objects":{"s":{"kind":"mesh","components":{"geometry":{"primitive":"sphere"}},"transform":{"position":[4,0,0]}}}}})",
       true},
      {"animated box",
       R"({"document":{"objects":{"a":{"kind":"mesh","components":{"geometry":{}}}}},"animations":{"x":{"target_object_id":"a"}}})",
       true},
  };
  for (const auto& c : cases) {
    Json state = base;
    state.merge_patch(parse(c.patch));
    EXPECT_EQ(compute_lighting_bake_key(state, "scene_a") == key, c.same_key) << c.name;
  }
  // A state without an id still has a key, and that key is the SHA-256 of the text written for its
  // inputs.
  Json unnamed = base;
  unnamed.erase("id");
  const auto inputs = collect_lighting_inputs(unnamed, "scene_a");
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(compute_lighting_bake_key(unnamed, "scene_a"), support::sha256_hex(lighting_key_text(*inputs, "", "scene_a")));
  EXPECT_TRUE(lighting_key_text(*inputs, "", "scene_a").starts_with(R"(["direct-visibility-rgba-v2",16,"","scene_a",)"));
}

// The shape of the inputs after a patch of the example state: surfaces, lights and sun.
TEST(LightingInputs, WhatCounts) {
  // The light rows show when there is anything to bake. One surface is enough with a single point
  // light, but not with the sun alone, which needs a second surface. Two lights give no point:
  // with the sun on, the surfaces are still collected, and with the sun off nothing is.
  struct Case {
    const char* name;
    const char* patch;
    int planes, boxes;  // -1: no inputs at all
    // Not looked at in rows with planes at -1, so most of those leave the default although no
    // point is expected there.
    bool point = true;
  };
  // A surface is a plane or box that is opaque and stays put for everyone in the scene. An empty
  // geometry counts as a box, and size [2] is accepted, while a zero or a text in the size drops
  // the surface. A zero in the transform's scale does not: the flattened box is still counted. An
  // opacity of 0.5 drops the box unless alpha_mode says opaque. The runtime rows (lease, item,
  // spawned, hidden, deleted) drop the box because it can move, vanish or differ from the
  // document.
  const std::vector<Case> cases = {
      {"example", "{}", 0, 1},
      {"floor only, sun", R"({"document":{"objects":{"l1":null,"b1":{"components":{"geometry":{"primitive":"plane"}}}}}})", -1, 0, false},
      {"floor and box, sun",
       R"({"document":{"objects":{"l1":null,"b1":{"components":{"geometry":{"primitive":"plane"}}},"b2":{"kind":"mesh","components":{"geometry":{}}}}}})",
       1, 1, false},
      {"two boxes, no sun, no light",
       R"({"document":{"scene_presets":{"scene_a":{"environment":{"sun_intensity":0}}},"objects":{"l1":null,"b2":{"kind":"mesh","components":{"geometry":{}}}}}})",
       -1, 0, false},
      {"two boxes, no sun, one light",
       R"({"document":{"scene_presets":{"scene_a":{"environment":{"sun_intensity":0}}},"objects":{"b2":{"kind":"mesh","components":{"geometry":{}}}}}})",
       0, 2},
      {"two boxes, no sun, two lights",
       R"({"document":{"scene_presets":{"scene_a":{"environment":{"sun_intensity":0}}},"objects":{"b2":{"kind":"mesh","components":{"geometry":{}}},"l2":{"kind":"light"}}}})",
       -1, 0, false},
      {"two lights with sun and two boxes",
       R"({"document":{"objects":{"b2":{"kind":"mesh","components":{"geometry":{}}},"l2":{"kind":"light"}}}})", 0, 2, false},
      {"translucent box", R"({"document":{"objects":{"b1":{"components":{"material":{"parameters":{"opacity":0.5}}}}}}})", -1, 0},
      {"translucent but opaque mode",
       R"({"document":{"objects":{"b1":{"components":{"material":{"preset":"pbr","parameters":{"opacity":0.5,"alpha_mode":"opaque"}}}}}}})", 0, 1},
      {"blend mode", R"({"document":{"objects":{"b1":{"components":{"material":{"alpha_mode":"blend"}}}}}})", -1, 0},
      {"toon material", R"({"document":{"objects":{"b1":{"components":{"material":{"preset":"toon"}}}}}})", -1, 0},
      {"sphere", R"({"document":{"objects":{"b1":{"components":{"geometry":{"primitive":"sphere"}}}}}})", -1, 0},
      {"shape plane", R"({"document":{"objects":{"b1":{"components":{"geometry":{"primitive":null,"shape":"plane"}}}}}})", 1, 0},
      {"model geometry", R"({"document":{"objects":{"b1":{"components":{"geometry":{"asset_id":"m"}}}}}})", -1, 0},
      {"size [2]", R"({"document":{"objects":{"b1":{"components":{"geometry":{"size":[2]}}}}}})", 0, 1},
      {"size with zero", R"({"document":{"objects":{"b1":{"components":{"geometry":{"size":[0,1,1]}}}}}})", -1, 0},
      {"size as text", R"({"document":{"objects":{"b1":{"components":{"geometry":{"size":["2"]}}}}}})", -1, 0},
      {"box held under a lease", R"({"leases":{"x":{"object_ids":["b1"]}}})", -1, 0},
      {"box stored as an item", R"({"items":{"b1":{}}})", -1, 0},
      {"box grabbable", R"({"document":{"objects":{"b1":{"components":{"interaction":{"grabbable":true}}}}}})", -1, 0},
      {"box dynamic body", R"({"document":{"objects":{"b1":{"components":{"physics":{"body_type":"dynamic"}}}}}})", -1, 0},
      {"box static body", R"({"document":{"objects":{"b1":{"components":{"physics":{"body_type":"static"}}}}}})", 0, 1},
      {"box hidden at run time", R"({"runtime_objects":{"b1":{"visible":false}}})", -1, 0},
      {"box deleted at run time", R"({"runtime_objects":{"b1":{"deleted":true}}})", -1, 0},
      {"box spawned at run time", R"({"runtime_spawned":{"b1":{}}})", -1, 0},
      {"box for game masters", R"({"document":{"objects":{"b1":{"components":{"visibility":{"audience":{"scope":"gm"}}}}}}})", -1, 0},
      {"box limited by access entry", R"({"resource_acl":{"object:b1":{"scope":"owner"}}})", -1, 0},
      {"box of another scene", R"({"document":{"objects":{"b1":{"scene_id":"scene_b"}}}})", -1, 0},
      {"box scoped to this scene", R"({"document":{"objects":{"b1":{"scene_id":null,"scope":{"scene_id":"scene_a"}}}}})", 0, 1},
      {"scene for game masters", R"({"document":{"scene_presets":{"scene_a":{"audience":{"scope":"gm"}}}}})", -1, 0},
      {"light off", R"({"document":{"objects":{"l1":{"components":{"light":{"intensity":0}}}}}})", -1, 0},
      {"spot light", R"({"document":{"objects":{"l1":{"components":{"light":{"type":"spot"}}}}}})", -1, 0},
      {"box under an animated group",
       R"({"document":{"objects":{"g":{"kind":"group","components":{"animation":{"clip":"x"}}},"b1":{"parent_id":"g"}}}})", -1, 0},
      {"box under a missing parent", R"({"document":{"objects":{"b1":{"parent_id":"nowhere"}}}})", -1, 0},
      {"box flattened to nothing", R"({"document":{"objects":{"b1":{"transform":{"scale":[0,1,1]}}}}})", 0, 1},
  };
  for (const auto& c : cases) {
    Json state = example_state();
    state.merge_patch(parse(c.patch));
    const auto inputs = collect_lighting_inputs(state, "scene_a");
    // Nothing may be read from the result in these rows, since an empty optional has no planes,
    // boxes or point to compare.
    if (c.planes < 0) {
      EXPECT_FALSE(inputs.has_value()) << c.name;
      continue;
    }
    // ASSERT ends the whole test at the first row without inputs, because the lines below
    // dereference the optional.
    ASSERT_TRUE(inputs.has_value()) << c.name;
    EXPECT_EQ(inputs->planes.size(), static_cast<std::size_t>(c.planes)) << c.name;
    EXPECT_EQ(inputs->boxes.size(), static_cast<std::size_t>(c.boxes)) << c.name;
    EXPECT_EQ(inputs->point.has_value(), c.point) << c.name;
  }
}

TEST(LightingInputs, LightValuesAndSceneIds) {
  struct Case {
    const char* light;
    double distance;
    bool shadow;
  };
  // A negative distance becomes zero: -3 gives 0.0. A distance given as text is no number and
  // falls back to 15.0, and a cast_shadow of 1 is not the boolean true, so it gives no shadow.
  for (const Case& c : std::vector<Case>{{R"({"distance":-3})", 0.0, false},
                                          {R"({"distance":4.5,"cast_shadow":true})", 4.5, true},
                                          {R"({"distance":"9","cast_shadow":1})", 15.0, false}}) {
    Json state = example_state();
    // The light is replaced whole, not merged, so its type is gone too; a light without a type
    // still counts as a point light.
    state["document"]["objects"]["l1"]["components"]["light"] = parse(c.light);
    const auto inputs = collect_lighting_inputs(state, "scene_a");
    ASSERT_TRUE(inputs && inputs->point) << c.light;
    EXPECT_EQ(inputs->point->distance, c.distance) << c.light;
    // -0.0 compares equal to 0.0 and would pass the check above, but it is written as "-0.0" in
    // the key text. Two equal reaches would then have different keys.
    EXPECT_FALSE(std::signbit(inputs->point->distance)) << c.light;
    EXPECT_EQ(inputs->point->shadow, c.shadow) << c.light;
  }
  const Json state = example_state();
  // The presets know no scene_b, so there are no inputs, although the light itself is tied to no
  // scene.
  EXPECT_FALSE(collect_lighting_inputs(state, "scene_b"));
  EXPECT_FALSE(collect_lighting_inputs(state, ""));
  Json no_scenes = state;
  no_scenes["document"]["scene_presets"] = Json::object();
  EXPECT_FALSE(collect_lighting_inputs(no_scenes, ""));  // the box belongs to scene_a
  no_scenes["document"]["objects"]["b1"].erase("scene_id");
  EXPECT_TRUE(collect_lighting_inputs(no_scenes, ""));
}

TEST(LightingInputs, DeepChainsAndTheSurfaceLimit) {
  // A chain of groups: the box at the bottom counts while its ancestry stays within 64 levels.
  for (const auto& [depth, counted] : std::vector<std::pair<int, bool>>{{64, true}, {66, false}}) {
    Json state = example_state();
    Json& objects = state["document"]["objects"];
    for (int i = 0; i < depth; ++i) {
      Json group = {{"kind", "group"}};
      // g0 is the root and g1 hangs below g0, so the box under the last group has exactly depth
      // ancestors. Depths 64 and 66 are pinned; 65 is not.
      if (i > 0) group["parent_id"] = "g" + std::to_string(i - 1);
      objects["g" + std::to_string(i)] = group;
    }
    objects["b1"]["parent_id"] = "g" + std::to_string(depth - 1);
    EXPECT_EQ(collect_lighting_inputs(state, "scene_a").has_value(), counted) << depth;
  }
  // b1 is already there, so the loop adds count - 1 boxes: b002 to b064 make 64 in all. One more
  // box gives no inputs at all, not a list cut at 64.
  for (const auto& [count, counted] : std::vector<std::pair<int, bool>>{{64, true}, {65, false}}) {
    Json state = example_state();
    for (int i = 2; i <= count; ++i) {
      char id[16];
      // Three digits keep the ids in number order when sorted as text, and b002 onward cannot
      // collide with b1.
      std::snprintf(id, sizeof id, "b%03d", i);
      state["document"]["objects"][id] = {{"kind", "mesh"}, {"components", {{"geometry", Json::object()}}}};
    }
    const auto inputs = collect_lighting_inputs(state, "scene_a");
    EXPECT_EQ(inputs.has_value(), counted) << count;
    if (inputs) {
      EXPECT_EQ(inputs->boxes.size(), 64u);
    }
  }
}

// What a key took of each object it read stands for it: a change to those objects keeps the
// key exactly when it leaves the key as it was, and a change to an object it did not read only
// when that object is still no light or counted primitive.
TEST(LightingKeyReading, AReadingStandsExactlyWhileTheKeyDoes) {
  using Ids = std::set<std::string, std::less<>>;
  // The ids in written must name the objects that change touches. The check under test is told
  // what was written and does not search for differences itself.
  struct Case {
    const char* name;
    void (*change)(Json& objects);
    Ids written;
    bool stands;
  };
  const Case cases[] = {
      {"the box renamed", [](Json& o) { o["b1"]["name"] = "crate"; }, {"b1"}, true},
      {"the light's colour and intensity", [](Json& o) {
         // Neither value is part of the key text. What matters of the intensity is whether the
         // light is lit: 4 keeps the key, and the 0 in the next row does not.
         o["l1"]["components"]["light"]["color"] = "#ff0000";
         o["l1"]["components"]["light"]["intensity"] = 4;
       }, {"l1"}, true},
      {"the light put out", [](Json& o) { o["l1"]["components"]["light"]["intensity"] = 0; }, {"l1"}, false},
      {"the light's reach", [](Json& o) { o["l1"]["components"]["light"]["distance"] = 4; }, {"l1"}, false},
      {"the light's shadow", [](Json& o) { o["l1"]["components"]["light"]["cast_shadow"] = true; }, {"l1"}, false},
      {"the box resized", [](Json& o) { o["b1"]["components"]["geometry"]["size"] = Json::array({2, 2, 1}); },
       {"b1"}, false},
      {"the box's holder moved", [](Json& o) { o["p"]["transform"]["position"] = Json::array({0, 1, 0}); }, {"p"},
       false},
      {"the box's holder hidden", [](Json& o) { o["p"]["visible"] = false; }, {"p"}, false},
      {"the box's holder renamed", [](Json& o) { o["p"]["name"] = "holder"; }, {"p"}, true},
      {"the box hung elsewhere at the same place", [](Json& o) { o["b1"]["parent_id"] = "q"; }, {"b1"}, true},
      {"the box hung at the root at minus zero", [](Json& o) {
         o["b1"].erase("parent_id");
         // The box stays where it was as far as == can tell, but -0.0 and 0.0 are written
         // differently in the key, so the reading must not stand.
         o["b1"]["transform"]["position"] = Json::array({-0.0, 0, 0});
       }, {"b1"}, false},
      {"the box hung below a group elsewhere", [](Json& o) { o["b1"]["parent_id"] = "g"; }, {"b1"}, false},
      {"an unread group moved", [](Json& o) { o["g"]["transform"]["position"] = Json::array({6, 0, 0}); }, {"g"},
       true},
      {"an unread group made a box", [](Json& o) {
         // The key never read g, yet it cannot stand: g becomes a second surface that a new key
         // would include.
         o["g"]["kind"] = "mesh";
         o["g"]["components"] = {{"geometry", {{"primitive", "box"}}}};
       }, {"g"}, false},
      {"a group made", [](Json& o) { o["n"] = {{"kind", "group"}}; }, {"n"}, true},
      {"a plane made", [](Json& o) { o["n"] = {{"kind", "mesh"}, {"components", {{"geometry", {{"primitive", "plane"}}}}}}; },
       {"n"}, false},
      {"the box deleted", [](Json& o) { o.erase("b1"); }, {"b1"}, false},
  };
  Json base = example_state();
  Json& objects = base["document"]["objects"];
  const Json at_origin = parse(R"({"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})");
  // p and q sit at the same place, so moving the box from one to the other leaves its world matrix
  // alone. g sits five units away, so the same move to g changes the matrix.
  objects["p"] = {{"kind", "group"}, {"transform", at_origin}};
  objects["q"] = {{"kind", "group"}, {"transform", at_origin}};
  objects["g"] = {{"kind", "group"}, {"transform", parse(R"({"position": [5, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]})")}};
  objects["b1"]["parent_id"] = "p";
  const LightingKeyReading before = compute_lighting_bake_key_reading(base, "scene_a");
  ASSERT_TRUE(before.key.has_value());
  EXPECT_FALSE(before.read.unsure);
  // The box's ancestors are part of what was read, since its place depends on them. Groups with no
  // counted object below them are not.
  EXPECT_TRUE(before.read.contains("b1") && before.read.contains("p") && before.read.contains("l1"));
  EXPECT_FALSE(before.read.contains("g") || before.read.contains("q"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json state = base;
    c.change(state["document"]["objects"]);
    // The state already holds the change, while the reading was taken before it.
    const bool stands = lighting_reads_stand(state, "scene_a", before.read, c.written);
    EXPECT_EQ(stands, c.stands);
    // A reading said to stand is held against a key computed from scratch, because a wrong yes
    // would keep a stale bake. For the other rows the expected value in the table is the whole
    // check.
    if (stands) {
      EXPECT_EQ(compute_lighting_bake_key(state, "scene_a"), before.key);
    }
  }
  // Up a chain cut at its depth limit a reading does not stand for the key, even unchanged.
  Json deep = base;
  // d0 is the lowest group and d69 the highest, its parent d70 being absent. A box below d0
  // therefore has 70 groups above it, past the limit of 64.
  for (int i = 0; i < 70; ++i)
    deep["document"]["objects"]["d" + std::to_string(i)] = {{"kind", "group"}, {"transform", at_origin},
                                                            {"parent_id", "d" + std::to_string(i + 1)}};
  deep["document"]["objects"]["b2"] = deep["document"]["objects"]["b1"];
  deep["document"]["objects"]["b2"]["parent_id"] = "d0";
  const LightingKeyReading cut = compute_lighting_bake_key_reading(deep, "scene_a");
  EXPECT_TRUE(cut.read.unsure);
  EXPECT_FALSE(lighting_reads_stand(deep, "scene_a", cut.read, {"b1"}));
  // g was not read, so it is judged by what it is now. It is still a plain group, and the unsure
  // reading stands for a write to it alone.
  EXPECT_TRUE(lighting_reads_stand(deep, "scene_a", cut.read, {"g"}));
}

TEST(LightingBakeKey, NumberText) {
  // Values from 0.00001 up to below 1e16 are written plainly, whole ones with ".0"; outside that
  // the rows show an exponent, with a plus sign when it is positive and no ".0" added, so 1e16 is
  // "1e+16". The digits are the fewest that read back: the smallest double is "5e-324". Infinity
  // and NaN have no JSON number and become null.
  const std::vector<std::pair<double, const char*>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-2.5, "-2.5"},
      {0.5, "0.5"},
      {12.34, "12.34"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {0.00000015, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.25e20, "1.25e+20"},
      {123456789012345.6, "123456789012345.6"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(lighting_number_text(value), text) << text;

  // Every finite text reads back as the same double.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, not random values, reach tiny, huge and negative doubles alike. The fixed seed
    // repeats the same sequence in each run.
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaN are written as null, which cannot be read back as a number.
    if (!std::isfinite(value)) continue;
    const std::string text = lighting_number_text(value);
    const double back = std::strtod(text.c_str(), nullptr);
    // The bytes are compared because == would let a lost minus sign on zero pass.
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(LightingBakeKey, StringText) {
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"b1", R"("b1")"},
      {"a\"b", R"("a\"b")"},
      {"a\nb", R"("a\nb")"},
      {"\\\b\t\f\r", R"("\\\b\t\f\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"箱/\x7f", "\"箱/\x7f\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(lighting_string_text(text), written) << written;
}

}  // namespace
}  // namespace vornakel::domain
