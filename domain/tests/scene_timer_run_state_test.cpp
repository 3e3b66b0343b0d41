/*
 * Feeds single timer states through apply_timer_transition and compares the resulting TimerStep
 * with the expected states. The first table fixes how running, suspended, paused and completed
 * timers answer pause, resume, clock, shift and expire transitions. The other two check
 * timer_state_changed on pairs of states and timer_state_diff on whole steps. Time is a plain
 * integer argument, so no test waits for a clock, and the tables share nothing but constants.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "domain/scenes/timer_run_state.hpp"

namespace vornakel::domain {
namespace {

// The bounds drive the saturating rows. Pausing at -10 a timer due at max64 would leave max64 +
// 10, so the remainder is held at max64; resuming 10 ms at max64 - 5 likewise ends at max64
// instead of wrapping.
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t t = 1'000'000;

using T = TimerTransition;

struct TransitionCase {
  std::string name;
  TimerRunState before;
  TimerTransition transition;
  TimerRunState after;
  // Stays false unless a row says otherwise; only a running timer whose due time has been reached
  // fires, and it does so once.
  bool fired = false;
};

TEST(TimerRunState, TransitionTable) {
  // The time left comes from the due time, not from the stored remainder: due at t + 50 and
  // stopped at t leaves 50 even though 80 is stored. A stored 0 is the exception and stays 0. With
  // nothing left, a pause changes nothing, while a clock stop still suspends the timer with 0.
  const std::vector<TransitionCase> cases = {
      {"pause running", TimerRunning{t + 50, 50}, T::pause(t + 20), TimerPaused{30}},
      {"pause running at its due time", TimerRunning{t, 50}, T::pause(t), TimerRunning{t, 50}},
      {"pause running with nothing left", TimerRunning{t + 5, 0}, T::pause(t), TimerRunning{t + 5, 0}},
      {"pause far future saturates", TimerRunning{max64, 1}, T::pause(-10), TimerPaused{max64}},
      {"pause suspended", TimerSuspended{40}, T::pause(t), TimerPaused{40}},
      {"pause suspended empty", TimerSuspended{0}, T::pause(t), TimerSuspended{0}},
      {"pause paused", TimerPaused{40}, T::pause(t), TimerPaused{40}},
      {"pause completed", TimerCompleted{t, 5, false}, T::pause(t), TimerCompleted{t, 5, false}},
      {"resume in running scene", TimerPaused{30}, T::resume(t, true), TimerRunning{t + 30, 30}},
      {"resume in stopped scene", TimerPaused{30}, T::resume(t, false), TimerSuspended{30}},
      {"resume with nothing left", TimerPaused{0}, T::resume(t, true), TimerPaused{0}},
      {"resume saturates", TimerPaused{10}, T::resume(max64 - 5, true), TimerRunning{max64, 10}},
      {"resume suspended", TimerSuspended{30}, T::resume(t, true), TimerSuspended{30}},
      {"clock stop", TimerRunning{t + 50, 80}, T::clock_stop(t), TimerSuspended{50}},
      {"clock stop overdue", TimerRunning{t - 50, 80}, T::clock_stop(t), TimerSuspended{0}},
      {"clock stop with zero", TimerRunning{t + 50, 0}, T::clock_stop(t), TimerSuspended{0}},
      {"clock stop at bounds", TimerRunning{max64, 5}, T::clock_stop(min64), TimerSuspended{max64}},
      {"clock stop paused", TimerPaused{5}, T::clock_stop(t), TimerPaused{5}},
      {"clock start", TimerSuspended{50}, T::clock_start(t), TimerRunning{t + 50, 50}},
      {"clock start empty", TimerSuspended{0}, T::clock_start(t), TimerRunning{t, 0}},
      {"clock start saturates", TimerSuspended{max64}, T::clock_start(1), TimerRunning{max64, max64}},
      {"clock start running", TimerRunning{t, 5}, T::clock_start(t), TimerRunning{t, 5}},
      {"shift", TimerRunning{t, 5}, T::shift(7), TimerRunning{t + 7, 5}},
      {"shift saturates", TimerRunning{max64 - 1, 5}, T::shift(7), TimerRunning{max64, 5}},
      {"shift by zero", TimerRunning{t, 5}, T::shift(0), TimerRunning{t, 5}},
      {"shift negative", TimerRunning{t, 5}, T::shift(-3), TimerRunning{t, 5}},
      {"shift suspended", TimerSuspended{5}, T::shift(3), TimerSuspended{5}},
      {"expire due", TimerRunning{t, 5}, T::expire(t), TimerCompleted{t, 5, false}, true},
      {"expire not due", TimerRunning{t + 1, 5}, T::expire(t), TimerRunning{t + 1, 5}},
      {"expire completed", TimerCompleted{t, 5, false}, T::expire(t + 9), TimerCompleted{t, 5, false}},
      {"expire paused", TimerPaused{5}, T::expire(t), TimerPaused{5}},
  };
  for (const auto& c : cases) {
    const TimerStep step = apply_timer_transition(c.before, c.transition);
    EXPECT_TRUE(step.previous == c.before) << c.name;
    EXPECT_TRUE(step.next == c.after) << c.name;
    EXPECT_EQ(step.fired, c.fired) << c.name;
    // The expectation is derived from the row itself, so rows where nothing happens also prove
    // that no change is reported.
    EXPECT_EQ(timer_state_changed(step.previous, step.next), !(c.before == c.after)) << c.name;
  }
}

TEST(TimerRunState, ChangeTest) {
  struct Case {
    TimerRunState a, b;
    bool changed;
  };
  // Equal numbers are not enough: suspended and paused with 2 ms each differ, and a completed
  // timer without a due time differs from one due at 0.
  const std::vector<Case> cases = {
      {TimerRunning{1, 2}, TimerRunning{1, 2}, false},
      {TimerRunning{1, 2}, TimerRunning{1, 3}, true},
      {TimerRunning{1, 2}, TimerRunning{0, 2}, true},
      {TimerSuspended{2}, TimerPaused{2}, true},
      {TimerPaused{2}, TimerPaused{3}, true},
      {TimerCompleted{std::nullopt, 2, true}, TimerCompleted{std::nullopt, 2, true}, false},
      {TimerCompleted{std::nullopt, 2, true}, TimerCompleted{0, 2, true}, true},
      {TimerCompleted{4, 2, true}, TimerCompleted{4, 2, false}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(timer_state_changed(cases[i].a, cases[i].b), cases[i].changed) << i;
}

TEST(TimerRunState, DiffMarksOnlyChangedKeys) {
  struct Case {
    std::string name;
    TimerStep step;
    // An absent member means the key is untouched. The first member nests two optionals: an empty
    // inner value says the due time was cleared, while nullopt says it did not change. Resuming 30
    // ms into a running scene therefore marks the due time t + 30 and the pause flag, but not the
    // remainder, which is 30 before and after.
    TimerDiff diff;
  };
  const std::vector<Case> cases = {
      {"paused mid-run",
       apply_timer_transition(TimerRunning{t + 50, 50}, T::pause(t + 20)),
       {std::optional<std::int64_t>{}, 30, true, std::nullopt}},
      {"resumed into a stopped scene",
       apply_timer_transition(TimerPaused{30}, T::resume(t, false)),
       {std::nullopt, std::nullopt, false, std::nullopt}},
      {"resumed into a running scene",
       apply_timer_transition(TimerPaused{30}, T::resume(t, true)),
       {std::optional<std::int64_t>{t + 30}, std::nullopt, false, std::nullopt}},
      {"expired", apply_timer_transition(TimerRunning{t, 5}, T::expire(t)),
       {std::nullopt, std::nullopt, std::nullopt, true}},
      {"unchanged", apply_timer_transition(TimerPaused{0}, T::resume(t, true)), {}},
  };
  for (const auto& c : cases) EXPECT_TRUE(timer_state_diff(c.step) == c.diff) << c.name;
}

}  // namespace
}  // namespace vornakel::domain
