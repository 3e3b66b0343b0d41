/*
 * Checks how a scene's preset is turned into runtime state, when that happens, and how a state in
 * the older layout is brought to version 1. The tests edit a Json session in place and compare
 * parts of it as compact text. apply_scene_preset_runtime does the work for one scene,
 * ensure_scene_states runs it for a scene not yet initialized, and upgrade_scene_runtime_layout
 * fills in the per-scene entries that the newer layout expects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/scenes/scene_runtime.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// The objects differ in how they belong to s1: group names it, mine and held inherit it from
// group, shared has no scene, and other is in s2. held is also listed by the item bag. The stored
// audio of s1 has no initialized flag beside it, so s1 counts as not yet prepared.
Json session_with(const char* preset) {
  Json state = parse(R"({
    "active_scene_id": "s0",
    "audio": {"bgm1": {"volume": 1}},
    "variables": {"scene": {"live": 1}},
    "items": {"bag": {"object_ids": ["held"]}},
    "runtime_objects": {"mine": {"old": true}},
    "scene_states": {"s1": {"audio": {"se": {"volume": 2}, "bgm2": {"loop": false}}}},
    "document": {
      "objects": {
        "root": {"id": "root"},
        "shared": {"id": "shared", "parent_id": "root"},
        "group": {"id": "group", "parent_id": "root", "scene_id": "s1"},
        "mine": {"id": "mine", "parent_id": "group"},
        "other": {"id": "other", "parent_id": "root", "scene_id": "s2"},
        "held": {"id": "held", "parent_id": "group"}
      },
      "scene_presets": {"s0": {"id": "s0"}, "s1": {}}
    }
  })");
  // The preset is assigned whole, so a case can also pass null or leave out any member.
  state["document"]["scene_presets"]["s1"] = parse(preset);
  return state;
}

TEST(SceneRuntime, PresetRuntime) {
  support::SeededRandomSource random(1);
  Json state = session_with(R"({
    "object_overrides": {"shared": {"x": 1}, "mine": {"visible": false}, "other": {"x": 1}, "held": {"x": 1}},
    "variables": {"lights": 3},
    "audio": {"se": {"volume": 5}, "bgm1": {}, "bgm2": {"volume": 1}, "bgm3": {"loop": false}}
  })");
  apply_scene_preset_runtime(state, "s1", false, 42, random);
  // Of four overrides one is applied. shared belongs to no scene, other to another scene, and held
  // is in an item's hands. The old entry of mine is replaced, not merged, so "old" is gone.
  EXPECT_EQ(compact(state["runtime_objects"]), R"({"mine":{"visible":false}})");
  const Json& entry = state["scene_states"]["s1"];
  EXPECT_EQ(compact(entry["variables"]), R"({"lights":3})");
  EXPECT_EQ(entry["initialized"], true);
  EXPECT_EQ(entry["running"], false);
  const Json& audio = entry["audio"];
  // bgm3 names its loop in the preset. bgm2 does not, and its false comes from the channel stored
  // for s1. bgm1 and se have neither, so the channel decides: background music loops, a sound
  // effect does not.
  const std::vector<std::pair<const char*, bool>> loops = {{"se", false}, {"bgm1", true}, {"bgm2", false}, {"bgm3", false}};
  for (const auto& [channel, loop] : loops) {
    EXPECT_EQ(audio[channel]["loop"], loop) << channel;
    EXPECT_EQ(audio[channel]["started_at"], 42) << channel;
    EXPECT_TRUE(audio[channel]["event_id"].get<std::string>().starts_with("audio_")) << channel;
    EXPECT_EQ(audio[channel]["event_id"].get<std::string>().size(), 6u + 36u) << channel;
  }
  EXPECT_EQ(audio["se"]["volume"], 5);
  // Not the active scene: the live audio and variables stay.
  EXPECT_EQ(compact(state["audio"]), R"({"bgm1":{"volume":1}})");
  EXPECT_EQ(compact(state["variables"]["scene"]), R"({"live":1})");
}

TEST(SceneRuntime, PresetVariantsAndTheActiveScene) {
  struct Case {
    const char* preset;
    bool skip_audio;
    const char* variables;
    const char* audio;
  };
  // Stored channels stay when the preset names none, and also when audio is skipped: se keeps
  // volume 2, not 9. Missing variables become an empty object, while an explicit null is kept as
  // null. A null preset acts like an empty one.
  const std::vector<Case> cases = {
      {"{}", false, "{}", R"({"bgm2":{"loop":false},"se":{"volume":2}})"},
      {R"({"variables":null})", false, "null", R"({"bgm2":{"loop":false},"se":{"volume":2}})"},
      {R"({"audio":{"se":{"volume":9}}})", true, "{}", R"({"bgm2":{"loop":false},"se":{"volume":2}})"},
      {"null", false, "{}", R"({"bgm2":{"loop":false},"se":{"volume":2}})"},
  };
  for (const auto& c : cases) {
    support::SeededRandomSource random(2);
    Json state = session_with(c.preset);
    apply_scene_preset_runtime(state, "s1", c.skip_audio, 7, random);
    EXPECT_EQ(compact(state["scene_states"]["s1"]["variables"]), c.variables) << c.preset;
    EXPECT_EQ(compact(state["scene_states"]["s1"]["audio"]), c.audio) << c.preset;
    EXPECT_EQ(state["scene_states"]["s1"]["initialized"], true) << c.preset;
  }
  support::SeededRandomSource random(3);
  Json state = session_with(R"({"variables":{"v":1}})");
  // For the active scene the live audio is the starting point, not the stored entry: se and bgm2
  // do not appear in the result, and live audio that is no object counts as empty.
  state["active_scene_id"] = "s1";
  state["audio"] = "broken";
  apply_scene_preset_runtime(state, "s1", false, 7, random);
  EXPECT_EQ(compact(state["variables"]["scene"]), R"({"v":1})");
  EXPECT_EQ(compact(state["audio"]), "{}");
}

TEST(SceneRuntime, EnsureSceneStates) {
  support::SeededRandomSource random(4);
  Json state = session_with(R"({"variables":{"v":1}})");
  EXPECT_EQ(ensure_scene_states(state, "", 1, random), std::nullopt);
  // s9 has no preset, so there is no scene to prepare and no id is returned.
  EXPECT_EQ(ensure_scene_states(state, "s9", 1, random), std::nullopt);
  const Json untouched = state;
  EXPECT_TRUE(support::json_equal(state, untouched));
  EXPECT_EQ(ensure_scene_states(state, "s1", 1, random), "s1");
  EXPECT_EQ(compact(state["scene_states"]["s1"]["variables"]), R"({"v":1})");
  // A second run of the preset would put {"v":1} back over this mark.
  state["scene_states"]["s1"]["variables"] = "changed";
  EXPECT_EQ(ensure_scene_states(state, "s1", 2, random), "s1");
  EXPECT_EQ(state["scene_states"]["s1"]["variables"], "changed") << "prepared once";
}

TEST(SceneRuntime, UpgradeOfTheOlderLayout) {
  const Json old = parse(R"({
    "active_scene_id": "s1",
    "audio": {"bgm1": {}},
    "variables": {"scene": {"v": 1}},
    "participants": {"p1": {"role": "gm"}, "p2": {"scene_id": null}, "p3": {"scene_id": "s2"}},
    "runtime_objects": {"a": {"kept": true}, "b": null},
    "scene_states": {"s2": {"audio": "odd", "runtime_objects": {"a": {"stashed": true}, "b": {"stashed": true}, "c": {"x": 1}}}}
  })");
  Json state = old;
  upgrade_scene_runtime_layout(state);
  // Only a missing scene_id is filled with the active scene; p2's explicit null is a value and
  // stays.
  EXPECT_EQ(compact(state["participants"]), R"({"p1":{"role":"gm","scene_id":"s1"},"p2":{"scene_id":null},"p3":{"scene_id":"s2"}})");
  // The stash of s2 fills gaps in the live entries: a is live and wins, b is null and counts as a
  // gap, c is new.
  EXPECT_EQ(compact(state["runtime_objects"]), R"({"a":{"kept":true},"b":{"stashed":true},"c":{"x":1}})");
  EXPECT_EQ(compact(state["scene_states"]["s2"]["audio"]), "{}");
  EXPECT_EQ(state["scene_states"]["s2"]["running"], false);
  EXPECT_EQ(state["scene_states"]["s2"]["initialized"], true);
  EXPECT_TRUE(state["scene_states"]["s2"].contains("runtime_objects"));
  // The active scene had no entry; it is built from the live audio and variables and is the one
  // marked as running.
  EXPECT_EQ(compact(state["scene_states"]["s1"]), R"({"audio":{"bgm1":{}},"initialized":true,"running":true,"variables":{"v":1}})");
  EXPECT_EQ(compact(state["scene_runtime_version"]), "1");

  const Json upgraded = state;
  upgrade_scene_runtime_layout(state);
  EXPECT_TRUE(support::json_equal(state, upgraded)) << "the upgrade runs once";

  const Json current = parse(R"({"scene_runtime_version":1,"active_scene_id":"s1","participants":{"p":{}}})");
  // At version 1 nothing is touched, not even a participant without a scene_id.
  Json untouched = current;
  upgrade_scene_runtime_layout(untouched);
  EXPECT_EQ(compact(untouched), compact(current));

  Json float_version = old;
  // 1.0 equals 1 as a number but is not the integer version, so the upgrade runs and writes the
  // integer.
  float_version["scene_runtime_version"] = 1.0;
  upgrade_scene_runtime_layout(float_version);
  EXPECT_EQ(compact(float_version["scene_runtime_version"]), "1");
  EXPECT_EQ(float_version["participants"]["p1"]["scene_id"], "s1");

  // With no active scene the participant gets an explicit null, and the entry made takes null for
  // the audio and variables the state lacks.
  Json no_active = parse(R"({"participants":{"p1":{}}})");
  upgrade_scene_runtime_layout(no_active);
  EXPECT_EQ(compact(no_active["participants"]["p1"]), R"({"scene_id":null})");
  EXPECT_EQ(compact(no_active["scene_states"]), R"({"":{"audio":null,"initialized":true,"running":true,"variables":null}})");
}

}  // namespace
}  // namespace vornakel::domain
