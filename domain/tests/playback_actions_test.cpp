/*
 * These tests send play and stop actions for effects, animations and audio through
 * execute_automation_action and inspect the session state it leaves. The fixture builds a preview
 * session with one model object and one validated clip, and its run helper executes an action as
 * the local author at the fixed time t0. Within a test the state carries over from one action to
 * the next. Covered are the stored clocks, the refusals, the cues that give way to a new play and
 * the audio channel entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/automation/actions.hpp"
#include "domain/automation/scene_entry_runners.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::t0;

class PlaybackActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    // A copy, so later changes to this participant in state do not show up in gm.
    gm = state["participants"][testing::participant_id_of(state, "local-author")];
    // The statue has a model asset, which a named clip needs. Clips are looked up by asset id, not
    // object id, so the validated list below is keyed by asset.statue.
    state["document"]["objects"]["object.statue"] =
        parse(R"({"id":"object.statue","kind":"model","parent_id":"object.root","components":{"model":{"asset_id":"asset.statue"}}})");
    state["validated_model_clips"] = parse(R"({"asset.statue":["wave"]})");
  }

  DomainResult<ActionEvents> run(const Json& action) {
    // A fresh runner for each action; what carries over between actions is the fixture's state, gm
    // and random source.
    GameSceneEntryRunner runner;
    return execute_automation_action(state, gm, action, t0, runner);
  }

  support::SeededRandomSource random{3};
  Json state;
  Json gm;
};

TEST_F(PlaybackActionTest, EntriesAndTheirDurations) {
  struct Case {
    const char* action;
    const char* collection;
    const char* duration;  // the stored duration_ms, remaining_ms and due_at offset, or "" for none
  };
  // An effect without a duration gets 3000 ms, but a looping one gets none and so has no due time.
  // Animations have no default. 86400000 is exactly 24 hours, the longest duration accepted, and a
  // null clip counts as no clip, so it needs no target.
  const Case cases[] = {
      {R"({"type":"effect.play","id":"e1","asset_id":"fx"})", "effects", "3000"},
      {R"({"type":"effect.play","id":"e2","asset_id":"fx","loop":true})", "effects", ""},
      {R"({"type":"effect.play","id":"e3","duration_ms":86400000})", "effects", "86400000"},
      {R"({"type":"animation.play","id":"a1","target_object_id":"object.statue"})", "animations", ""},
      {R"({"type":"animation.play","id":"a2","target_object_id":"object.statue","clip":"wave","duration_ms":5})",
       "animations", "5"},
      {R"({"type":"animation.play","id":"a3","clip":null})", "animations", ""},
  };
  for (const Case& c : cases) {
    const Json action = parse(c.action);
    auto result = run(action);
    ASSERT_TRUE(result.has_value()) << c.action << " " << result.error().message;
    const Json& entry = state[c.collection][action["id"].get<std::string>()];
    EXPECT_EQ(compact(entry["started_at"]), std::to_string(t0)) << c.action;
    EXPECT_EQ(compact(entry["elapsed_ms"]), "0") << c.action;
    // An empty string marks an entry that runs without an end, which must lack both keys rather
    // than hold null.
    if (*c.duration) {
      EXPECT_EQ(compact(entry["remaining_ms"]), c.duration) << c.action;
      EXPECT_EQ(compact(entry["due_at"]), std::to_string(t0 + std::stoll(c.duration))) << c.action;
    } else {
      EXPECT_FALSE(entry.contains("remaining_ms") || entry.contains("due_at")) << c.action;
    }
  }
  auto unnamed = run(parse(R"({"type":"animation.play"})"));
  ASSERT_TRUE(unnamed.has_value());
  // The named animations above all start with "a", so the filter leaves the entry whose id was
  // generated.
  for (const auto& [id, entry] : state["animations"].items())
    if (id.rfind("a", 0) != 0) {
      EXPECT_TRUE(id.starts_with("effect_")) << id;
    }
}

TEST_F(PlaybackActionTest, RefusalsKeepTheState) {
  // The clip checks run in a fixed order: the target must have a model, then the clip must be a
  // string, then it must be in the validated list. Clip 3 on the lamp therefore reports the
  // missing model, and the same clip on the statue reports the clip name.
  const std::pair<const char*, DomainError> cases[] = {
      // The presentation rules of the frame see a bad duration first.
      {R"({"type":"effect.play","duration_ms":0})", {"invalid_presentation", "演出時間は1msから24時間です"}},
      {R"({"type":"animation.play","duration_ms":86400001})", {"invalid_presentation", "演出時間は1msから24時間です"}},
      {R"({"type":"animation.play","duration_ms":1500.5})", {"invalid_presentation", "演出時間は1msから24時間です"}},
      {R"({"type":"animation.play","target_object_id":"object.lamp","clip":3})", {"invalid_clip", "対象にモデルがありません"}},
      {R"({"type":"animation.play","target_object_id":"object.statue","clip":3})", {"invalid_clip", "clip名が必要です"}},
      {R"({"type":"animation.play","target_object_id":"object.statue","clip":"run"})",
       {"not_authorized", "対象モデルに検証済みclipがありません"}},
      {R"({"type":"animation.play","clip":"wave"})", {"invalid_command", "target_object_idが必要です"}},
      {R"({"type":"effect.stop"})", {"invalid_command", "idが必要です"}},
      {R"({"type":"animation.stop"})", {"invalid_command", "idが必要です"}},
  };
  for (const auto& [action, want] : cases) {
    // Comparing the whole serialised state shows that a refused action leaves no partial change.
    const std::string before = dump(state);
    auto result = run(parse(action));
    ASSERT_FALSE(result.has_value()) << action;
    EXPECT_EQ(result.error(), want) << action;
    EXPECT_EQ(dump(state), before) << action;
  }
}

TEST_F(PlaybackActionTest, CuesOfOtherRunsGiveWayToANewPlay) {
  // Playing "e" as r1 keeps r1's own cue for it and removes those from r2 and from no run. The r2
  // cue for "other" stays because it concerns a different effect.
  state["performance_cues"] = parse(R"([{"run_id":"r1","effect":{"id":"e"}},{"run_id":"r2","effect":{"id":"e"}},
                                        {"effect":{"id":"e"}},{"run_id":"r2","effect":{"id":"other"}}])");
  ASSERT_TRUE(run(parse(R"({"type":"effect.play","id":"e","_performance_run":"r1"})")));
  EXPECT_EQ(compact(state["performance_cues"]),
            R"([{"effect":{"id":"e"},"run_id":"r1"},{"effect":{"id":"other"},"run_id":"r2"}])");
  // Stopping an id that is not playing succeeds instead of being refused.
  ASSERT_TRUE(run(parse(R"({"type":"animation.stop","id":"nothing"})")));
  ASSERT_TRUE(run(parse(R"({"type":"effect.stop","id":"e","_performance_run":"r1"})")));
  EXPECT_FALSE(state["effects"].contains("e"));
}

TEST_F(PlaybackActionTest, AudioWithAnAudienceKeepsItOnTheChannel) {
  ASSERT_TRUE(run(parse(R"({"type":"audio.play","asset_id":"a1","channel":"bgm2"})")));
  // A stop keeps the channel entry with playing set to false, so the audience and message id of
  // the stop can be read from it afterwards.
  ASSERT_TRUE(run(parse(R"({"type":"audio.stop","channel":"bgm2","audience":{"scope":"gm"},"source_message_id":"m1"})")));
  EXPECT_EQ(compact(state["audio"]["bgm2"]["audience"]), R"({"scope":"gm"})");
  EXPECT_EQ(state["audio"]["bgm2"]["source_message_id"], "m1");
  EXPECT_EQ(state["audio"]["bgm2"]["playing"], false);
  // The engine skips audio of a scene entry that keeps the sound.
  ASSERT_TRUE(run(parse(R"({"type":"audio.play","asset_id":"a2","channel":"bgm1","_skip_audio":true})")));
  // The contains check comes first because indexing a missing key on a mutable Json would insert
  // it.
  EXPECT_FALSE(state["audio"].contains("bgm1") && state["audio"]["bgm1"]["asset_id"] == "a2");
}

}  // namespace
}  // namespace vornakel::domain
