/*
 * Puts timeline runs into a small session state, calls run_due_timeline_steps at chosen times
 * around t0 and checks what one tick takes, leaves for the next and writes. A run lives in two
 * places, its entry in timelines and its receipt in timeline_receipts, and the tests watch both.
 * Time enters twice: the now argument decides which steps are due, while the manual clock measures
 * how long the tick has been working. The step runner is passed in, so a test can slow a step
 * down, play an effect or stop the run from inside one of its own steps.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "domain/automation/timeline_driver.hpp"
#include "domain/session/state_rollback.hpp"
#include "timeline_fixture.hpp"

namespace vornakel::domain {
namespace {

using namespace std::chrono_literals;
using testing::compact;
using testing::parse;
using testing::set_variable_step;
using testing::t0;
using testing::timeline_action;
using testing::timeline_state;

// GoogleTest builds a new fixture object for each test, so state and clock start fresh. A loop
// over cases inside one test has to reset the state itself.
class TimelineStepsTest : public ::testing::Test {
 protected:
  // Starts a run of g1 for the game master; its steps fall due from t0 on.
  std::string start(std::string_view id, std::initializer_list<std::int64_t> times, const char* starter = "gm") {
    // A refused start is reported but does not end the test: the caller gets an empty id and goes
    // on.
    auto started = start_timeline_run(state, state["participants"][starter], timeline_action(id, times), t0);
    EXPECT_TRUE(started.has_value());
    return started.value_or("");
  }
  // The number returned is a level, not a count of steps: 0 when nothing was due, 1 for plain
  // steps even if 128 of them were taken, 2 in the tests where an effect plays or a run is cut
  // short.
  DomainResult<std::uint8_t> steps(std::int64_t now, const TimelineStepRunner& runner = set_variable_step) {
    return run_due_timeline_steps(state, now, false, clock, runner);
  }
  // next_index is the index of the next step and so also the number of steps taken; it stays
  // readable after the run completes. The id must exist: operator[] would insert null for an
  // unknown one and get would throw.
  std::uint64_t taken(std::string_view id) { return state["timelines"][id]["next_index"].get<std::uint64_t>(); }

  Json state = timeline_state();
  // Stands still unless a test moves it, so the time limits do not depend on the speed of the
  // machine.
  support::ManualMonotonicClock clock;
};

// Steps 0 and 1 share the time 0, so the first tick takes both and due_at moves on to step 2 at
// 500 ms. A tick at 499 is one millisecond early and takes nothing; one at 530 is 30 ms late and
// finishes the run.
TEST_F(TimelineStepsTest, OverdueStepsAreTakenInOneTickAndTheRunCompletes) {
  start("t", {0, 0, 500});
  ASSERT_EQ(steps(t0), 1);
  EXPECT_EQ(taken("t"), 2u);
  EXPECT_EQ(state["timelines"]["t"]["due_at"], t0 + 500);
  EXPECT_EQ(steps(t0 + 499), 0);
  EXPECT_EQ(steps(t0 + 530), 1);
  EXPECT_EQ(state["timelines"]["t"]["completed"], true);
  EXPECT_EQ(taken("t"), 3u);
  // Step i writes the value i, so 2 means that the third step was the last to write.
  EXPECT_EQ(state["vars"]["k"], 2);
  // A single step runs at its own due time, not the tick's.
  EXPECT_EQ(compact(state["step_times"]), "[" + std::to_string(t0) + "," + std::to_string(t0) + "," + std::to_string(t0 + 500) + "]");
}

// One tick takes at most 128 steps over all runs together. Run b is started first, yet a goes
// first by id: it uses 100 steps and leaves 128 - 100 = 28 for b.
TEST_F(TimelineStepsTest, StepBudgetIsSharedInTimelineIdOrder) {
  Json many = timeline_action("b", {0});
  Json& list = many["steps"];
  // The steps lie at 0 to 99 ms, all overdue at t0 + 1000, so the budget alone decides where the
  // tick stops.
  for (int i = 1; i < 100; ++i) list.push_back(Json{{"at_ms", i}, {"action", list[0]["action"]}});
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], many, t0).has_value());
  many["id"] = "a";
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], many, t0).has_value());
  ASSERT_EQ(steps(t0 + 1000), 1);
  EXPECT_EQ(state["timelines"]["a"]["completed"], true);
  EXPECT_EQ(taken("a"), 100u);
  EXPECT_EQ(taken("b"), 28u);
  // The budget is per tick: a second one at the same time takes the remaining 72 steps of b.
  ASSERT_EQ(steps(t0 + 1000), 1);
  EXPECT_EQ(taken("b"), 100u);
}

// A group is taken whole or not at all. Run a uses 125 of the 128 steps, the five steps of b do
// not fit in the rest, and the tick goes on to c instead of stopping there.
TEST_F(TimelineStepsTest, PerformanceGroupWaitsForBudgetWhileASingleStepStillRuns) {
  Json filler = timeline_action("a", {0});
  for (int i = 1; i < 125; ++i) filler["steps"].push_back(Json{{"at_ms", i}, {"action", filler["steps"][0]["action"]}});
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], filler, t0).has_value());
  Json group = timeline_action("b", {0, 0, 0, 0, 0, 10});
  // The step at 10 ms is tied to the effect at index 4, which makes the five steps of time 0 a
  // group to be taken together.
  group["steps"][5]["sync_with_previous_effect"] = true;
  group["steps"][4]["action"] = Json{{"type", "effect.play"}, {"asset_id", "fx"}};
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], group, t0).has_value());
  start("c", {0});
  // Plays the effect without changing anything else: it calls the hook itself and answers 2, the
  // level that the second tick then returns. Plain steps go on to set_variable_step with the same
  // hook.
  auto runner = [](Json& s, const Json& p, const Json& a, std::int64_t now, const TimelineStepHook& hook) {
    if (a["type"] != "state.set") {  // the group's effect
      hook(s);
      return DomainResult<int>(2);
    }
    return set_variable_step(s, p, a, now, hook);
  };
  ASSERT_TRUE(steps(t0 + 200, runner).has_value());
  EXPECT_EQ(taken("a"), 125u);
  EXPECT_EQ(taken("b"), 0u) << "a group of 5 does not fit in the 3 steps left";
  EXPECT_EQ(state["timelines"]["c"]["completed"], true);
  // Step 5 fell due at t0 + 10, long before this tick, but it is not taken along: the count stops
  // at the end of the group.
  ASSERT_EQ(steps(t0 + 200, runner), 2);
  EXPECT_EQ(taken("b"), 5u);
}

// Running out of time between runs is no failure. The run that was not reached keeps its place for
// a later tick and nothing is logged.
TEST_F(TimelineStepsTest, RunningTimeLimits) {
  start("a", {0});
  start("b", {0});
  // Every reading of the clock moves it 60 ms: the second due decision comes after 120 ms.
  clock.advance_on_read(60ms);
  ASSERT_EQ(steps(t0), 1);
  EXPECT_EQ(state["timelines"]["a"]["completed"], true);
  EXPECT_EQ(taken("b"), 0u);
  EXPECT_EQ(state["automation_logs"].size(), 0u);
}

// Steps 0 to 2 form a group because step 3 is tied to the effect at index 2. Unlike a tick that
// runs out of time between runs, a group that takes too long is undone and its run is ended for
// good, with a log entry for the game master.
TEST_F(TimelineStepsTest, SlowGroupFailsAtTheStepPastTheLimit) {
  Json group = timeline_action("g", {0, 0, 0, 10});
  group["steps"][2]["action"] = Json{{"type", "effect.play"}, {"asset_id", "fx"}};
  group["steps"][3]["sync_with_previous_effect"] = true;
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], group, t0).has_value());
  const std::string run_id = state["timelines"]["g"]["run_id"];
  // Put in by hand so that the test can see the failed run's cues being removed.
  state["performance_cues"] = parse(R"([{"timeline_id":"g","recipients":{"gm":"hall"}}])");
  // Each step costs 60 ms of clock time, so 120 ms have gone by when the third step, index 2,
  // comes up.
  auto slow = [&](Json& s, const Json& p, const Json& a, std::int64_t now, const TimelineStepHook& hook) {
    clock.advance(60ms);
    return set_variable_step(s, p, a, now, hook);
  };
  ASSERT_EQ(steps(t0, slow), 2);
  EXPECT_FALSE(state.contains("vars")) << "the first two steps are undone with the group";
  EXPECT_EQ(state["timelines"]["g"]["completed"], true);
  EXPECT_EQ(state["timeline_receipts"][run_id]["terminated"], true);
  EXPECT_EQ(compact(state["performance_cues"]), "[]");
  EXPECT_EQ(compact(state["automation_logs"]),
            compact(Json::array({Json{{"at", t0}, {"audience", {{"scope", "gm"}}}, {"code", "automation_limit"},
                                      {"event", "timeline.failed"},
                                      {"message", "表示を合わせる同時刻の処理が実行時間の上限を超えました"},
                                      {"step_index", 2}, {"timeline_id", "g"}}})));
}

// Each case breaks the run between its first and second step. The tick must then complete the run,
// mark its receipt terminated and log the reason, so that the run does not fail again at every
// later tick.
TEST_F(TimelineStepsTest, FailedStepsEndTheirRunAndAreLogged) {
  struct Case {
    const char* name;
    // Runs after the first tick, so the damage meets a run that was valid when it started.
    std::function<void(Json&)> damage;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"starter demoted", [](Json& s) { s["participants"]["gm"]["role"] = "pl"; }, "not_authorized", "開始者のGM権限が失効しています"},
      {"starter gone", [](Json& s) { s["participants"]["gm"]["removed"] = true; }, "not_member", "このセッションへの参加が必要です"},
      {"gimmick disabled", [](Json& s) { s["document"]["automations"]["g1"]["enabled"] = false; }, "not_authorized",
       "timelineの仕掛けが失効しています"},
      {"no actor", [](Json& s) { s["timelines"]["t"].erase("actor"); }, "invalid_command", "actorが必要です"},
      {"action fails", [](Json& s) { s["timelines"]["t"]["steps"][1]["action"]["fail"] = true; }, "invalid_value", "失敗する段階です"},
  };
  for (const Case& c : cases) {
    state = timeline_state();
    state["automation_logs"] = Json::array();
    // The log is filled to 500 entries to show its cap: adding the failure drops the oldest one,
    // so entry 1 moves to the front and the new entry stands at index 499.
    for (int i = 0; i < 500; ++i) state["automation_logs"].push_back(Json{{"n", i}});
    start("t", {0, 10});
    start("u", {0});
    // Takes step 0 of t while all is still in order; this is why the log has to name step 1.
    ASSERT_EQ(steps(t0), 1) << c.name;
    c.damage(state);
    const std::string run_id = state["timelines"]["t"]["run_id"];
    ASSERT_EQ(steps(t0 + 10), 2) << c.name;
    EXPECT_EQ(state["timelines"]["t"]["completed"], true) << c.name;
    EXPECT_EQ(state["timeline_receipts"][run_id]["terminated"], true) << c.name;
    const Json& logs = state["automation_logs"];
    ASSERT_EQ(logs.size(), 500u) << c.name;
    EXPECT_EQ(logs[0]["n"], 1) << c.name;
    EXPECT_EQ(logs[499]["code"], c.code) << c.name;
    // Code and message are passed on as they are, also those the step runner returned in the last
    // case.
    EXPECT_EQ(logs[499]["message"], c.message) << c.name;
    EXPECT_EQ(logs[499]["step_index"], 1) << c.name;
  }
}

// The game master's role is tested for runs that a game master started. Here a player started the
// run, so the demotion that ends the run in the previous test changes nothing.
TEST_F(TimelineStepsTest, PlayerRunsSkipTheGameMasterTest) {
  start("t", {0, 10}, "pl");
  ASSERT_EQ(steps(t0), 1);
  state["participants"]["gm"]["role"] = "pl";
  ASSERT_EQ(steps(t0 + 10), 1);
  EXPECT_EQ(state["timelines"]["t"]["completed"], true);
  EXPECT_EQ(state["automation_logs"].size(), 0u);
}

// The receipt overrules the run's entry when it is further on or terminated. The second half
// covers a group whose own step removes the run it belongs to.
TEST_F(TimelineStepsTest, ReceiptsTerminationAndGroupsThatStopThemselves) {
  start("ahead", {0, 10, 20});
  // The entry still says 0, so the driver has to skip to step 2 instead of running steps 0 and 1
  // again.
  state["timeline_receipts"][state["timelines"]["ahead"]["run_id"].get<std::string>()]["next_index"] = 2;
  start("ended", {0});
  state["timeline_receipts"][state["timelines"]["ended"]["run_id"].get<std::string>()]["terminated"] = true;
  ASSERT_EQ(steps(t0 + 20), 2);
  EXPECT_EQ(taken("ahead"), 3u);
  // This also shows that the terminated run did nothing: ended comes after ahead in id order, and
  // its single step would have set k back to 0.
  EXPECT_EQ(state["vars"]["k"], 2) << "only the step the receipt had not counted ran";
  EXPECT_EQ(state["timelines"]["ended"]["completed"], true);

  // The group's second step stops its own timeline: the group ends there without failing.
  Json group = timeline_action("self", {0, 0, 0, 5});
  // Makes steps 0 to 2 one group, with the stopping step in the middle.
  group["steps"][1]["action"] = Json{{"type", "effect.play"}, {"asset_id", "fx"}};
  group["steps"][3]["sync_with_previous_effect"] = true;
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], group, t0).has_value());
  auto stopping = [&](Json& s, const Json& p, const Json& a, std::int64_t now, const TimelineStepHook& hook) {
    if (a["type"] == "state.set") return set_variable_step(s, p, a, now, hook);
    hook(s);
    // Goes through member_for_write because the group's writes must be open to being undone as
    // long as it can still fail.
    member_for_write(s, "played") = true;
    EXPECT_TRUE(stop_timeline_run(s, "self").has_value());
    return DomainResult<int>(2);
  };
  // Clears the 2 left by the first half, so that k can tell which steps of this group ran.
  state["vars"] = Json::object();
  ASSERT_EQ(steps(t0, stopping), 2);
  // Counting the finished steps must not bring the removed entry back.
  EXPECT_FALSE(state["timelines"].contains("self"));
  // Step 2 would have written 2, so 0 also proves that the group ended at the stop.
  EXPECT_EQ(state["vars"]["k"], 0) << "the first step stands";
  EXPECT_EQ(state["played"], true) << "so does the stopping one";
  EXPECT_EQ(state["automation_logs"].size(), 0u);
}

// The fade out, scene change and fade in of a performance, taken by two ticks.
TEST_F(TimelineStepsTest, PerformanceGroupsWriteTheirCues) {
  // Step 0 is taken by itself at 0 ms. The scene change and the second effect share 1600 ms and go
  // together in the second tick.
  Json action{{"type", "timeline.start"}, {"id", "show"}, {"_automation_id", "g1"}, {"steps", parse(R"([
    {"at_ms":0,"action":{"type":"effect.play","id":"shut","asset_id":"fx","duration_ms":1600}},
    {"at_ms":1600,"sync_with_previous_effect":true,"action":{"type":"scene.activate","scene_id":"yard"}},
    {"at_ms":1600,"action":{"type":"effect.play","id":"open","asset_id":"fx","duration_ms":800}}])")}};
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], action, t0).has_value());
  // Effects are recorded as played; a scene change moves everybody.
  auto perform = [](Json& s, const Json&, const Json& a, std::int64_t, const TimelineStepHook& hook) {
    // The actions above have no event_id, so the driver has to add one before it calls the runner.
    if (a["type"] == "effect.play")
      s["effects"][a["id"].get<std::string>()] =
          Json{{"id", a["id"]}, {"event_id", a["event_id"]}, {"scene_id", a.value("scene_id", Json())},
               {"duration_ms", a["duration_ms"]}, {"remaining_ms", a["duration_ms"]}};
    else
      for (auto& [id, p] : s["participants"].items()) {
        // Names the entry before it is changed; a rollback could not restore a write it was not
        // told about.
        entry_for_write(s, "participants", id);
        p["scene_id"] = a["scene_id"];
      }
    hook(s);
    return DomainResult<int>(2);
  };
  ASSERT_EQ(steps(t0, perform), 2);
  ASSERT_EQ(state["performance_cues"].size(), 1u);
  // The effect's 1600 ms plus 30000 ms more.
  EXPECT_EQ(state["performance_cues"][0]["expires_at"], t0 + 31600);
  EXPECT_EQ(state["timelines"]["show"]["due_at"], t0 + 1600);
  EXPECT_EQ(steps(t0 + 1599, perform), 0);
  // The tick comes 50 ms late, and the group is timed from the tick, not from its due time as a
  // single step would be.
  ASSERT_EQ(steps(t0 + 1650, perform), 2);
  const Json& cues = state["performance_cues"];
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0]["effect"]["id"], "shut");
  EXPECT_EQ(compact(cues[1]["arrivals"]["pl"]), R"({"scene_id":"yard","teleport_id":null})");
  EXPECT_EQ(cues[1]["step_index"], 1);
  EXPECT_EQ(cues[2]["effect"]["scene_id"], "yard") << "the fade in plays where the group went";
  EXPECT_EQ(compact(cues[2]["recipients"]), R"({"gm":"yard","pl":"yard","sp":"yard"})");
  // The first cue is extended along with the new ones, from t0 + 31600 to t0 + 32450: the tick at
  // 1650, the second effect's 800 ms and again 30000 ms.
  for (const Json& cue : cues) EXPECT_EQ(cue["expires_at"], t0 + 1650 + 30800);
  EXPECT_EQ(state["timelines"]["show"]["completed"], true);
}

// A run without a run id would fail every tick; it is ended and logged instead.
TEST_F(TimelineStepsTest, RunWithoutRunIdIsCompletedAndLogged) {
  state["timelines"]["broken"] = parse(R"({"next_index":2,"due_at":0})");
  start("fine", {0});
  // The id broken sorts before fine, so this also shows that a damaged run does not keep later
  // ones from being taken.
  ASSERT_EQ(steps(t0), 2);
  EXPECT_EQ(state["timelines"]["broken"]["completed"], true);
  EXPECT_EQ(state["timelines"]["fine"]["completed"], true);
  ASSERT_EQ(state["automation_logs"].size(), 1u);
  // The step index is taken from the entry's next_index, although the entry has no run id and
  // therefore no receipt to compare with.
  EXPECT_EQ(compact(state["automation_logs"][0]),
            compact(Json{{"at", t0}, {"audience", {{"scope", "gm"}}}, {"code", "invalid_command"}, {"event", "timeline.failed"},
                         {"message", "run_idが必要です"}, {"step_index", 2}, {"timeline_id", "broken"}}));
}

}  // namespace
}  // namespace vornakel::domain
