/*
 * Drives scheduler_tick over a session document and checks what it fires, sweeps, logs and
 * reports. A tick returns 0 when nothing happened, 1 for a variable step alone and 2 for wider
 * changes, and the tests read the state revision alongside it. The early tests each set up one
 * kind of entry, such as timers, animations, effects or timelines. The last one mixes random
 * timelines, stops, moves and damaged entries over ten thousand ticks, with expect_sound_state
 * checking the document along the way.
 */
#include <gtest/gtest.h>

#include <random>

#include "domain/automation/automation_execution.hpp"
#include "domain/automation/scheduler.hpp"
#include "domain/automation/session_clocks.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_text.hpp"
#include "support/saturating.hpp"
#include "timeline_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::set_variable_step;
using testing::t0;
using testing::timeline_action;
using testing::timeline_state;

class SchedulerTest : public ::testing::Test {
 protected:
  // Time is passed in by the test. The result is an expected value, so comparing it with a number
  // also fails when the tick returned an error.
  DomainResult<std::uint8_t> tick(std::int64_t now, bool hold_clock = false) {
    return scheduler_tick(state, now, hold_clock, services);
  }

  Json state = timeline_state();
  support::ManualMonotonicClock clock;
  support::SeededRandomSource random{11};
  // Holds pointers to the two members above, which live as long as the fixture. The step function
  // is replaceable, and the soak test swaps in its own.
  SchedulerServices services{&clock, &random, set_variable_step};
};

TEST_F(SchedulerTest, IdleAndClosedSessionsAreLeftAlone) {
  const Json before = state;
  EXPECT_EQ(tick(t0), 0);
  EXPECT_EQ(compact(state), compact(before));
  state["status"] = "paused";
  // Long overdue, so only the paused status of the session can keep it from firing.
  state["timers"]["t"] = parse(R"({"due_at":0,"remaining_ms":5,"paused":false})");
  const Json paused = state;
  EXPECT_EQ(tick(t0), 0);
  EXPECT_EQ(compact(state), compact(paused));
}

TEST_F(SchedulerTest, TimersFireWhenDueInAnOccupiedSceneOfTheirEpoch) {
  struct Case {
    const char* name;
    const char* timer;
    std::uint8_t level;
    bool removed;
  };
  const std::string now = std::to_string(t0);
  const std::string later = std::to_string(t0 + 1);
  // A timer is due at exactly its due time and not 1 ms earlier. One in a scene without
  // participants waits even when due, whereas one from another epoch, or one already completed, is
  // removed and counts as a change.
  const Case cases[] = {
      {"due now", R"({"due_at":NOW,"remaining_ms":5,"paused":false,"epoch":1})", 2, true},
      {"due in 1 ms", R"({"due_at":LATER,"remaining_ms":5,"paused":false,"epoch":1})", 0, false},
      {"empty scene", R"({"due_at":NOW,"remaining_ms":5,"paused":false,"scene_id":"yard"})", 0, false},
      {"other epoch", R"({"due_at":NOW,"remaining_ms":5,"paused":false,"epoch":2})", 2, true},
      {"already completed", R"({"completed":true,"remaining_ms":0})", 2, true},
  };
  for (const Case& c : cases) {
    state = timeline_state();
    std::string timer = c.timer;
    // NOW and LATER are bare words, not JSON, so they have to be replaced before the text is
    // parsed. The lengths 3 and 5 are those of the two words.
    if (auto p = timer.find("NOW"); p != std::string::npos) timer.replace(p, 3, now);
    if (auto p = timer.find("LATER"); p != std::string::npos) timer.replace(p, 5, later);
    state["timers"]["t"] = parse(timer);
    EXPECT_EQ(tick(t0), c.level) << c.name;
    EXPECT_EQ(state["timers"].contains("t"), !c.removed) << c.name;
    // The revision starts at 10 and goes up by one for a tick that changed something, and stays
    // put otherwise.
    EXPECT_EQ(state["state_revision"], c.level == 0 ? 10 : 11) << c.name;
  }
}

TEST_F(SchedulerTest, FailuresLeaveTheDocumentAsItWas) {
  struct Case {
    const char* name;
    const char* key;
    const char* entries;
    DomainError error;
  };
  // In the first case timer "a" is valid and overdue while "b" is broken. The whole document is
  // compared, so a firing of "a" must not remain once "b" has failed the tick.
  const Case cases[] = {
      {"negative remaining time", "timers",
       R"({"a":{"due_at":0,"remaining_ms":5,"paused":false},"b":{"due_at":0,"remaining_ms":-1,"paused":false}})",
       {"invalid_timer", "タイマーの状態が不正です"}},
      {"transform without object", "animations", R"({"a":{"due_at":0,"kind":"transform","to":{}}})",
       {"invalid_command", "target_object_idが必要です"}},
  };
  for (const Case& c : cases) {
    state = timeline_state();
    state[c.key] = parse(c.entries);
    const Json before = state;
    auto ticked = tick(t0);
    ASSERT_FALSE(ticked.has_value()) << c.name;
    EXPECT_EQ(ticked.error(), c.error) << c.name;
    EXPECT_EQ(compact(state), compact(before)) << c.name;
  }
}

TEST_F(SchedulerTest, PlaybackEntriesCompleteAndAnimationsFinish) {
  // The animated object no longer exists. The animation still finishes, without an error and
  // without creating an object to hold the position.
  state["animations"] = parse(R"({"gone":{"due_at":0,"kind":"transform","target_object_id":"deleted","to":{"position":[1,2,3]}}})");
  state["effects"] = parse(R"({"fx":{"due_at":0}})");
  state["presentations"] = parse(R"({"p":{"due_at":0,"scene_id":"yard"}})");
  ASSERT_EQ(tick(t0), 2);
  EXPECT_EQ(compact(state["animations"]), "{}");
  EXPECT_EQ(compact(state["effects"]), "{}");
  EXPECT_FALSE(state.contains("runtime_objects"));
  EXPECT_TRUE(state["presentations"].contains("p")) << "nobody is in its scene";
}

TEST_F(SchedulerTest, FailedGimmickRunIsLoggedAndUndone) {
  // The gimmick sets a variable, then fails on its second action.
  state["document"]["automations"]["on_timer"] = parse(R"({"id":"on_timer","trigger":{"type":"timer.elapsed"},
    "actions":[{"type":"state.set","scope":"session","key":"x","value":1},{"type":"timeline.stop"}],
    "capabilities":{"actions":["state.set","timeline.stop"]}})");
  state["timers"]["t"] = parse(R"({"due_at":0,"remaining_ms":5,"paused":false,"actor":"gm-id"})");
  // Its actor is not a participant. The timer is removed like the other one, but leaves no log
  // entry.
  state["timers"]["lost"] = parse(R"({"due_at":0,"remaining_ms":5,"paused":false,"actor":"nobody"})");
  ASSERT_EQ(tick(t0), 2);
  EXPECT_EQ(compact(state["timers"]), "{}");
  EXPECT_FALSE(state.contains("variables")) << "the run's changes are undone";
  const Json& logs = state["automation_logs"];
  ASSERT_EQ(logs.size(), 1u) << "the timer of a non-member runs no gimmick";
  EXPECT_EQ(logs[0]["event"], "timer.elapsed");
  EXPECT_EQ(logs[0]["at"], t0);
  EXPECT_EQ(logs[0]["code"], "automation_error");
  EXPECT_TRUE(logs[0]["message"].is_string());
}

TEST_F(SchedulerTest, TimelineStepsReportTheirChangeLevel) {
  // The run has steps at 0 and 100 ms. The tick at t0 does the first, the one at 50 finds nothing
  // due, and the one at 100 does the last and removes the run, which raises the level from 1 to 2.
  ASSERT_TRUE(start_timeline_run(state, state["participants"]["gm"], timeline_action("t", {0, 100}), t0).has_value());
  EXPECT_EQ(tick(t0), 1) << "a variable step alone";
  EXPECT_EQ(state["vars"]["k"], 0);
  EXPECT_EQ(state["state_revision"], 11);
  EXPECT_EQ(tick(t0 + 50), 0);
  EXPECT_EQ(tick(t0 + 100), 2) << "the finished run is swept";
  EXPECT_FALSE(state["timelines"].contains("t"));
  EXPECT_EQ(state["state_revision"], 12);
}

TEST_F(SchedulerTest, HeldPerformanceIsNoWorkWhileTheClockIsHeld) {
  state["effects"] = parse(R"({"e":{"remaining_ms":100,"_performance_pending":true}})");
  const Json before = state;
  // While the clock is held the waiting effect gets no due time. The first tick without the hold
  // starts its 100 ms from that tick's time.
  EXPECT_EQ(tick(t0, true), 0);
  EXPECT_EQ(compact(state), compact(before));
  EXPECT_EQ(tick(t0, false), 2);
  EXPECT_EQ(state["effects"]["e"]["due_at"], t0 + 100);
}

// The session's own checks, and the limits that keep the document from growing.
void expect_sound_state(const Json& state, std::size_t ticks) {
  ASSERT_TRUE(validate_session_timers(state).has_value()) << ticks;
  ASSERT_TRUE(state["timelines"].is_object()) << ticks;
  EXPECT_LE(state["timelines"].size(), max_running_timelines + 16) << ticks;
  for (const auto& [id, run] : state["timelines"].items()) {
    ASSERT_TRUE(run.is_object()) << id;
    ASSERT_TRUE(run["run_id"].is_string()) << id;
    EXPECT_FALSE(member_is_true(run, "completed")) << id << " outlived the sweep";
    // May equal the number of steps, which means that no step is left to run.
    EXPECT_LE(run["next_index"].get<std::uint64_t>(), run["steps"].size()) << id;
  }
  ASSERT_TRUE(state["performance_cues"].is_array()) << ticks;
  EXPECT_LE(state["performance_cues"].size(), 256u);
  for (const Json& cue : state["performance_cues"]) {
    ASSERT_TRUE(cue["recipients"].is_object() && !cue["recipients"].empty()) << ticks;
    ASSERT_TRUE(cue.contains("expires_at")) << ticks;
  }
  ASSERT_TRUE(state["automation_logs"].is_array());
  EXPECT_LE(state["automation_logs"].size(), 500u);
}

Json random_timeline(std::mt19937& rng, int serial) {
  std::uniform_int_distribution<int> count(1, 12), gap(0, 400), pick(0, 9);
  Json steps = Json::array();
  std::int64_t at = 0;
  for (int i = 0, n = count(rng); i < n; ++i) {
    // Offsets only grow or stay equal, so the steps are in time order. At least three in ten share
    // the time of the step before, which exercises several steps due in one tick.
    at += pick(rng) < 3 ? 0 : gap(rng);
    Json action{{"type", "state.set"}, {"scope", "session"}, {"key", "k" + std::to_string(pick(rng))}, {"value", i}};
    const int kind = pick(rng);
    if (kind == 0) action = Json{{"type", "effect.play"}, {"asset_id", "fx"}, {"duration_ms", gap(rng)}};
    if (kind == 1) action["fail"] = true;
    if (kind == 2) action = Json{{"type", "effect.stop"}, {"id", "fx_" + std::to_string(pick(rng))}};
    Json step{{"at_ms", at}, {"action", std::move(action)}};
    if (pick(rng) < 2) step["sync_with_previous_effect"] = true;
    steps.push_back(std::move(step));
  }
  // Serials wrap at 40, so 3 and 43 both give soak_3, and a new start can meet a run that still
  // uses the id.
  Json action{{"type", "timeline.start"}, {"id", "soak_" + std::to_string(serial % 40)}, {"steps", std::move(steps)},
              {"_automation_id", "g1"}};
  if (pick(rng) == 0) action["scene_id"] = "yard";
  return action;
}

TEST_F(SchedulerTest, TenThousandTicksOfRandomTimelinesKeepTheStateSound) {
  // The fixed seed makes a failure repeat with the same standard library. The distributions may
  // give other sequences under another library, so no exact counts are expected below.
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<int> dice(0, 99), step(0, 120);
  // Effects play and stop as the engine would record them; other steps set variables or fail.
  services.run_step = [](Json& s, const Json& p, const Json& a, std::int64_t now, const TimelineStepHook& hook) {
    const std::string type = a.value("type", "");
    if (type == "state.set") return set_variable_step(s, p, a, now, hook);
    const std::string id = a.value("id", "fx_free");
    if (type == "effect.play") {
      const std::int64_t duration = a.value("duration_ms", std::int64_t{0});
      (*entry_for_write(s, "effects", id))[id] =
          Json{{"id", id}, {"event_id", member_or_null(a, "event_id")}, {"asset_id", "fx"},
               {"remaining_ms", duration}, {"duration_ms", duration}, {"due_at", support::sat_add(now, duration)}};
    } else if (existing_entry_for_write(s, "effects", id) != nullptr) {
      s["effects"].erase(id);
    }
    // Called after the effect has been written or erased, so the hook sees the finished change.
    // Variable steps pass the hook on instead.
    hook(s);
    return DomainResult<int>(2);
  };
  std::int64_t now = t0;
  std::size_t started = 0, stopped = 0, changed = 0;
  for (std::size_t n = 0; n < 10'000; ++n) {
    const int roll = dice(rng);
    // Of a hundred rolls, 8 start a timeline, 2 stop one, 1 moves the player and 1 plants a
    // damaged entry. The rest only tick. Refused starts and stops are not counted.
    if (roll < 8) {
      const char* who = roll < 6 ? "gm" : "pl";
      if (start_timeline_run(state, state["participants"][who], random_timeline(rng, static_cast<int>(n)), now)) ++started;
    } else if (roll < 10) {
      if (stop_timeline_run(state, "soak_" + std::to_string(dice(rng) % 40))) ++stopped;
    } else if (roll < 11) {
      state["participants"]["pl"]["scene_id"] = dice(rng) < 50 ? "yard" : "hall";
    } else if (roll < 12) {
      // Has no run_id, which expect_sound_state demands, so the scheduler must have swept it by
      // the next check.
      state["timelines"]["damaged_" + std::to_string(n)] = Json{{"steps", Json::array()}, {"due_at", 0}};
    }
    // Can be 0, so two ticks may fall on the same instant.
    now += step(rng);
    auto level = tick(now, dice(rng) < 5);
    ASSERT_TRUE(level.has_value()) << n << ": " << level.error().message;
    if (*level != 0) ++changed;
    if (n % 50 == 0) expect_sound_state(state, n);
    // Stops at the first failure, including one raised inside expect_sound_state, before thousands
    // of further ticks repeat it.
    if (::testing::Test::HasFailure()) return;
  }
  expect_sound_state(state, 10'000);
  // Lower bounds that keep the soak honest: it would pass trivially if most starts were refused or
  // the ticks did nothing.
  EXPECT_GT(started, 200u);
  EXPECT_GT(changed, 500u);
  EXPECT_LT(support::to_compact_json(state).size(), 2'000'000u) << started << " runs, " << stopped << " stops";
}

}  // namespace
}  // namespace vornakel::domain
