/*
 * Checks that a condition context shows what a spectator would see of a session, leaves the
 * session state as it was, and is counted in a run's diagnostics. A fixture builds one state with
 * messages, notes and variables for two scenes. The first two tests project it directly and
 * compare the state's text or value before and after the call. The later ones go through a context
 * source and then a whole automation run, where the count has to appear in the logged metrics.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "domain/automation/automation_execution.hpp"
#include "domain/automation/condition_context.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;

// GoogleTest makes a new fixture for each test, so changes to the state or draws from the
// generator don't carry over to the next one.
class ConditionContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    // A fatal failure here keeps the test body from running on a half-built session.
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    gm = state["participants"][testing::participant_id_of(state, "local-author")];
    state["messages"] = parse(R"([{"id":"m1","text":"秘密"}])");
    state["personal_notes"] = parse(R"({"n":{"text":"メモ"}})");
    // The live scene variables differ from those stored for scene.hall below, so a result shows
    // which set was read: live is 1 here, hall is 3 there.
    state["variables"] = parse(R"({"scene":{"live":1},"session":{"s":2}})");
    state["active_scene_id"] = "scene.yard";
    state["scene_states"]["scene.hall"]["variables"] = parse(R"({"hall":3})");
  }
  support::SeededRandomSource random{11};
  Json state;
  // A copy of the participant record, so it can still be passed as the actor after a test
  // overwrites the participants.
  Json gm;
};

TEST_F(ConditionContextTest, ShowsWhatASpectatorSeesAndWhoActed) {
  const Json before = state;
  auto context = build_automation_condition_context(state, gm, std::string("scene.hall"), random);
  ASSERT_TRUE(context.has_value()) << context.error().message;
  EXPECT_TRUE(support::json_equal(state, before));
  EXPECT_EQ(compact((*context)["messages"]), "[]");
  EXPECT_EQ(compact((*context)["personal_notes"]), "{}");
  EXPECT_EQ((*context)["active_scene_id"], "scene.hall");
  EXPECT_EQ(compact((*context)["variables"]), R"({"scene":{"hall":3},"session":{"s":2}})");
  EXPECT_EQ((*context)["condition_context"]["actor_id"], gm["id"]);
  // The reader used for the projection never reaches the stored participants.
  for (const auto& [id, record] : state["participants"].items()) EXPECT_FALSE(id.starts_with("script_reader_"));

  // With neither actor nor scene given, both come out as null instead of falling back to the
  // active scene.
  auto no_scene = build_automation_condition_context(state, Json(), std::nullopt, random);
  ASSERT_TRUE(no_scene.has_value());
  EXPECT_TRUE((*no_scene)["active_scene_id"].is_null());
  EXPECT_TRUE((*no_scene)["variables"]["scene"].is_null());  // the session has an active scene
  EXPECT_TRUE((*no_scene)["condition_context"]["actor_id"].is_null());
}

// The reader, the scene and its variables stand in the state only while it is projected: what
// they replaced comes back as it was, a member that was missing or no map included.
TEST_F(ConditionContextTest, TheStateIsReadInPlaceAndLeftAsItWas) {
  const std::function<void(Json&)> changes[] = {
      [](Json&) {},
      [](Json& s) { s.erase("variables"); },
      [](Json& s) { s["variables"] = "none"; },
      [](Json& s) { s["variables"].erase("scene"); },
      [](Json& s) { s.erase("active_scene_id"); },
      [](Json& s) { s["participants"] = nullptr; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    Json changed = state;
    changes[i](changed);
    // Taken after the change, so the missing or mistyped member itself has to survive the build.
    const std::string before = compact(changed);
    auto context = build_automation_condition_context(changed, gm, std::string("scene.hall"), random);
    ASSERT_TRUE(context.has_value()) << context.error().message;
    EXPECT_EQ(compact(changed), before);
    // The scene's own variables are shown even where the live variables were missing or a plain
    // string.
    EXPECT_EQ(compact((*context)["variables"]["scene"]), R"({"hall":3})");
  }
}

TEST_F(ConditionContextTest, EachBuildIsCountedForTheRun) {
  AutomationRunDiagnostics diagnostics;
  std::optional<DomainError> slot;
  DomainConditionContextSource source(state, gm, std::string("scene.yard"), diagnostics, slot);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(source.provide_condition_context().has_value());
  EXPECT_EQ(diagnostics.context_count, 2u);
  // Zero is allowed, since a short build may measure as no time at all.
  EXPECT_GE(diagnostics.context_ms, 0.0);
  EXPECT_FALSE(slot.has_value());
}

// A world script that reads nothing of the session has no context built for it, and its run's
// diagnostics count the context all the same.
TEST_F(ConditionContextTest, AWorldScriptsContextIsCountedWhetherOrNotItIsRead) {
  // The first script reads nothing; the second reads s, which the fixture sets to 2, and emits 2 -
  // 1 = 1. Both store k as 1, so the same checks fit either.
  for (const char* source : {"emit.action({type = \"state.set\", scope = \"session\", key = \"k\", value = 1})",
                             "emit.action({type = \"state.set\", scope = \"session\", key = \"k\", value = state.get(\"session\", \"s\") - 1})"}) {
    SCOPED_TRACE(source);
    Json run = state;
    run["document"]["lua_scripts"]["s"] = {{"id", "s"}, {"source", source}, {"allowed_actions", Json::array({"state.set"})}};
    run["document"]["automations"]["g"] = parse(R"({"id":"g","trigger":{"type":"custom.go"},"script_id":"s",
        "scene_id":"scene.yard","capabilities":{"actions":["state.set"]}})");
    // Without earlier logs, the last entry read below can only come from this run.
    run.erase("automation_logs");
    auto ran = run_automations_for_event(run, gm, parse(R"({"type":"custom.go"})"), 1000);
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
    EXPECT_EQ(ran->actions_executed, 1u);
    // Must hold before the last element is taken, as a missing log would have none.
    ASSERT_TRUE(run["automation_logs"].is_array());
    const Json& entry = run["automation_logs"].back();
    EXPECT_EQ(entry["event"], "automation.diagnostic");
    EXPECT_EQ(entry["metrics"]["context_count"], 1);
    EXPECT_EQ(compact(run["variables"]["session"]["k"]), "1");
    EXPECT_FALSE(run["participants"].dump().contains("script_reader_"));
  }
}

}  // namespace
}  // namespace vornakel::domain
