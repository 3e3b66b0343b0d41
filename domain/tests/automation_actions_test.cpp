/*
 * Runs single automation actions through execute_automation_action and checks the returned events,
 * the refusals and the changed JSON state. Every call goes through the fixture's run, which
 * supplies the acting participant, a fixed time and a runner that stands in for the scene entry.
 * Within one test the state carries over from call to call, so later expectations build on earlier
 * actions unless the test resets it.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/automation/actions.hpp"
#include "domain/automation/scene_entry_runners.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

// Counts the scene entries an action asks for; refuses none.
class CountingRunner final : public SceneEntryRunner {
 public:
  // Leaves the state alone and reports success, so any change a test sees comes from the action
  // itself.
  DomainResult<void> run_scene_entry(Json&, const Json&, const SceneActivationRequest&, std::int64_t,
                                     bool secret) override {
    ++entries;
    last_secret = secret;
    return {};
  }
  int entries = 0;
  bool last_secret = false;
};

class ActionTest : public ::testing::Test {
 protected:
  // Rebuilt before each test. p1 is the GM and p2 is not, which decides who may activate a scene;
  // object.key_part belongs to item.key and serves as the stored item in the refusals.
  void SetUp() override {
    state = parse(R"({"active_scene_id":"scene.yard","variables":{"session":{"n":2,"s":"text"}},
                      "items":{"item.key":{"object_ids":["object.key_part"]}},
                      "participants":{"p1":{"id":"p1","role":"gm","scene_id":"scene.yard"},
                                      "p2":{"id":"p2","role":"pl","scene_id":"scene.yard"}}})");
  }
  // Looks the participant up in the current state at each call, so a test may replace the state
  // between runs. The name must be one from SetUp.
  DomainResult<ActionEvents> run(const Json& action, std::string_view participant = "p1") {
    return execute_automation_action(state, state["participants"][std::string(participant)], action, t0, runner);
  }
  // Not reset between calls, so its count covers the whole test.
  CountingRunner runner;
  Json state;
};

TEST_F(ActionTest, FrameRefusalsLeaveTheStateAsItWas) {
  struct Case {
    const char* action;
    DomainError want;
  };
  // Some rows have two faults and so fix the order of the checks: the global scope is refused
  // before its array value, and a missing key before a missing value. The overflow row adds
  // 1.7e308 to the same amount set below; 3.4e308 exceeds the largest double, about 1.8e308, so
  // nothing is stored.
  const Case cases[] = {
      {R"({})", {"invalid_command", "typeが必要です"}},
      {R"({"type":""})", {"invalid_command", "typeが必要です"}},
      {R"({"type":7})", {"invalid_command", "typeが必要です"}},
      {R"({"type":"event.emit","event":{"type":"custom.x"}})", {"unsupported_action", "未対応Action: event.emit"}},
      {R"({"type":"object.rename"})", {"unsupported_action", "未対応Action: object.rename"}},
      {R"({"type":"object.set_visible","target_object_id":"object.lamp","parent_id":"object.key_part"})",
       {"not_authorized", "収納中のアイテムです。先に取り出してください"}},
      {R"({"type":"object.spawn","template_object_id":"item.key"})",
       {"not_authorized", "収納中のアイテムです。先に取り出してください"}},
      {R"({"type":"state.set","scope":"global","key":"k","value":[]})", {"invalid_scope", "不正な状態スコープです"}},
      {R"({"type":"state.set","scope":"session"})", {"invalid_command", "keyが必要です"}},
      {R"({"type":"state.set","scope":"session","key":"k","value":[1]})",
       {"invalid_value", "実行変数は真偽値・文字列・数値です"}},
      {R"({"type":"state.increment","scope":"session","key":"n","value":"1"})", {"invalid_value", "加算値が不正です"}},
      {R"({"type":"state.increment","scope":"session","key":"n","value":1.7e308})",
       {"invalid_value", "計算結果が数値範囲を超えています"}},
      {R"({"type":"scene.activate","scene_id":"scene.hall"})", {"not_authorized", "GM権限が必要です"}},
      {R"({"type":"item.reclaim"})", {"invalid_command", "target_object_idが必要です"}},
  };
  state["variables"]["session"]["n"] = 1.7e308;
  const Json before = state;
  for (const Case& c : cases) {
    // Scene activation runs as p2 because the GM would pass the role check this row is about.
    const std::string participant = std::string(c.action).find("scene.activate") != std::string::npos ? "p2" : "p1";
    auto result = run(parse(c.action), participant);
    ASSERT_FALSE(result.has_value()) << c.action;
    EXPECT_EQ(result.error(), c.want) << c.action;
    EXPECT_TRUE(support::json_equal(state, before)) << c.action;
  }
}

TEST_F(ActionTest, VariablesChangeOnlyWhenTheValueDoes) {
  auto same = run(parse(R"({"type":"state.set","scope":"session","key":"n","value":2})"));
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->empty());
  auto unchanged_scene = run(parse(R"({"type":"state.set","scope":"scene","key":"k","value":null})"));
  ASSERT_FALSE(unchanged_scene.has_value());  // null is no variable value
  struct Case {
    const char* action;
    const char* event;
  };
  // An increment treats text as 0, so "text" plus 1 gives 1.0, and 2 plus 0.5 gives 2.5. The event
  // keeps the previous value in its own type, or null when the key was not set.
  const Case cases[] = {
      {R"({"type":"state.increment","scope":"session","key":"s","value":1})",
       R"({"payload":{"key":"s","previous":"text","scope":"session","value":1.0},"type":"state.changed"})"},
      {R"({"type":"state.increment","scope":"session","key":"n","value":0.5})",
       R"({"payload":{"key":"n","previous":2,"scope":"session","value":2.5},"type":"state.changed"})"},
      {R"({"type":"state.set","scope":"scene","key":"lit","value":true})",
       R"({"payload":{"key":"lit","previous":null,"scope":"scene","value":true},"type":"state.changed"})"},
  };
  for (const Case& c : cases) {
    auto events = run(parse(c.action));
    ASSERT_TRUE(events.has_value()) << c.action << events.error().message;
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(compact(events->front()), c.event);
  }
  // Holds the sum of all three cases, since they ran on one state.
  EXPECT_EQ(compact(state["variables"]), R"({"scene":{"lit":true},"session":{"n":2.5,"s":1.0}})");
  // A step in another scene writes that scene's stored variables, not the live ones.
  ASSERT_TRUE(run(parse(R"({"type":"state.set","scope":"scene","key":"lit","value":1,"_scene_id":"scene.hall"})")));
  EXPECT_EQ(compact(state["scene_states"]["scene.hall"]["variables"]), R"({"lit":1})");
  EXPECT_EQ(compact(state["variables"]["scene"]), R"({"lit":true})");
}

TEST_F(ActionTest, VariableLimits) {
  const auto set = [](std::string key, Json value) {
    return Json{{"type", "state.set"}, {"scope", "session"}, {"key", std::move(key)}, {"value", std::move(value)}};
  };
  const DomainError too_long{"limit_exceeded", "変数の名前または値が長すぎます"};
  EXPECT_TRUE(run(set(std::string(128, 'k'), 1)));
  EXPECT_EQ(run(set(std::string(129, 'k'), 1)).error(), too_long);
  // The longest text accepted is 8190 characters, which is 8192 with its JSON quotes; one more is
  // refused.
  EXPECT_TRUE(run(set("v", std::string(8190, 'x'))));
  EXPECT_EQ(run(set("v", std::string(8191, 'x'))).error(), too_long);

  // Replaces the variables set above, so the scope holds exactly 1024 and the next new key is one
  // too many.
  Json full = Json::object();
  for (int i = 0; i < 1024; ++i) full["k" + std::to_string(i)] = i;
  state["variables"]["session"] = full;
  EXPECT_EQ(run(set("one_more", 1)).error(), (DomainError{"limit_exceeded", "実行変数の上限です"}));
  // Overwriting an existing key does not raise the count, so it works even when the scope is full.
  EXPECT_TRUE(run(set("k5", "changed")));
}

TEST_F(ActionTest, SkippedAudioAndTheSceneEntry) {
  const Json before = state;
  auto skipped = run(parse(R"({"type":"audio.play","_skip_audio":true,"asset_id":"a"})"));
  ASSERT_TRUE(skipped.has_value());
  EXPECT_TRUE(skipped->empty());
  EXPECT_TRUE(support::json_equal(state, before));
  // An effect is not audio: it goes on to its handler.
  auto effect = run(parse(R"({"type":"effect.play","_skip_audio":true,"opacity":5})"));
  ASSERT_FALSE(effect.has_value());
  // The opacity of 5 is there to be refused: this error shows that the handler ran, where a
  // skipped action would have succeeded with no events.
  EXPECT_EQ(effect.error().code, "invalid_presentation");

  // A scene that a run leaving the audio off activates starts without its preset's sound, and its
  // entry tells the gimmicks it raises; the payload's own skip_audio does the same.
  const std::pair<const char*, bool> activations[] = {
      {R"({"type":"scene.activate","scene_id":"scene.hall","_skip_audio":true})", true},
      {R"({"type":"scene.activate","scene_id":"scene.hall","skip_audio":true})", true},
      {R"({"type":"scene.activate","scene_id":"scene.hall","_skip_audio":"yes"})", false},
  };
  // Only a boolean true skips the audio; the text "yes" does not, so that row must find the
  // preset's volume in the session.
  for (const auto& [action, skipped] : activations) {
    state = before;
    // Has to follow the reset, which would otherwise remove the preset again. The volume of 9 is a
    // marker to search for.
    state["document"]["scene_presets"]["scene.hall"] = parse(R"({"id":"scene.hall","audio":{"se":{"volume":9}}})");
    auto raised = run(parse(action));
    ASSERT_TRUE(raised.has_value()) << action << ": " << raised.error().message;
    ASSERT_EQ(raised->size(), 1u) << action;
    EXPECT_EQ(raised->front()["_skip_audio"], skipped) << action;
    Json session = state;
    session.erase("document");  // the preset itself names the sound
    EXPECT_EQ(session.dump().find(R"("volume":9)") == std::string::npos, skipped) << action;
  }
  // One entry for each activation: the skipped play and the refused effect asked for none, and
  // resetting the state does not reset the runner.
  EXPECT_EQ(runner.entries, 3);
}

}  // namespace
}  // namespace vornakel::domain
