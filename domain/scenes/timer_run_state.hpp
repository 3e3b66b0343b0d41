#pragma once
// The run state of a session timer and its moves. Pure: no JSON, no failures; every sum of
// milliseconds saturates at the signed 64-bit limits.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace vornakel::domain {

struct TimerRunning {
  std::int64_t due_at = 0;
  std::int64_t remaining_ms = 0;  // what was left when it last started running
  friend bool operator==(const TimerRunning&, const TimerRunning&) = default;
};
struct TimerSuspended {
  std::int64_t remaining_ms = 0;
  friend bool operator==(const TimerSuspended&, const TimerSuspended&) = default;
};
struct TimerPaused {
  std::int64_t remaining_ms = 0;
  friend bool operator==(const TimerPaused&, const TimerPaused&) = default;
};
struct TimerCompleted {
  std::optional<std::int64_t> due_at;
  std::int64_t remaining_ms = 0;
  bool paused = false;
  friend bool operator==(const TimerCompleted&, const TimerCompleted&) = default;
};

using TimerRunState = std::variant<TimerRunning, TimerSuspended, TimerPaused, TimerCompleted>;

enum class TimerTransitionKind { pause, resume, clock_stop, clock_start, shift, expire };

struct TimerTransition {
  TimerTransitionKind kind = TimerTransitionKind::expire;
  std::int64_t now = 0;        // every kind but shift
  bool scene_running = false;  // resume only
  std::int64_t delta = 0;      // shift only

  static TimerTransition pause(std::int64_t now) { return {TimerTransitionKind::pause, now}; }
  static TimerTransition resume(std::int64_t now, bool scene_running) {
    return {TimerTransitionKind::resume, now, scene_running};
  }
  static TimerTransition clock_stop(std::int64_t now) { return {TimerTransitionKind::clock_stop, now}; }
  static TimerTransition clock_start(std::int64_t now) { return {TimerTransitionKind::clock_start, now}; }
  static TimerTransition shift(std::int64_t delta) { return {TimerTransitionKind::shift, 0, false, delta}; }
  static TimerTransition expire(std::int64_t now) { return {TimerTransitionKind::expire, now}; }
};

struct TimerStep {
  TimerRunState previous;
  TimerRunState next;
  bool fired = false;  // only when expire completed the timer
};

TimerStep apply_timer_transition(const TimerRunState& state, const TimerTransition& transition);
bool timer_state_changed(const TimerRunState& a, const TimerRunState& b);

// One key of the timer entry: nullopt = unchanged; a held nullopt due_at means JSON null.
struct TimerDiff {
  std::optional<std::optional<std::int64_t>> due_at;
  std::optional<std::int64_t> remaining_ms;
  std::optional<bool> paused;
  std::optional<bool> completed;
  friend bool operator==(const TimerDiff&, const TimerDiff&) = default;
};

TimerDiff timer_state_diff(const TimerStep& step);

}  // namespace vornakel::domain
