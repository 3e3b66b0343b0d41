/*
 * Moves a session timer from one run state to the next and works out which stored keys that
 * changes. apply_timer_transition keeps the states before and after in one step, and
 * timer_state_diff flattens both into the same keys and compares them. A transition that does not
 * apply to the current state returns it unchanged, so its diff is empty.
 */
#include "domain/scenes/timer_run_state.hpp"

#include <algorithm>

#include "support/saturating.hpp"

namespace vornakel::domain {
namespace {

using support::sat_add;
using support::sat_sub;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

TimerRunState next_state(const TimerRunState& state, const TimerTransition& t, bool& fired) {
  switch (t.kind) {
    case TimerTransitionKind::pause:
      // A timer already due stays running, left for expire to complete: with due_at 5000, a pause
      // at 4000 keeps 1000 ms, while one at 5000 changes nothing.
      if (auto* r = std::get_if<TimerRunning>(&state); r && r->due_at > t.now && r->remaining_ms > 0)
        return TimerPaused{sat_sub(r->due_at, t.now)};
      if (auto* s = std::get_if<TimerSuspended>(&state); s && s->remaining_ms > 0)
        return TimerPaused{s->remaining_ms};
      break;
    case TimerTransitionKind::resume:
      if (auto* p = std::get_if<TimerPaused>(&state); p && p->remaining_ms > 0) {
        // Resuming while the scene is not running only suspends the timer, so its countdown starts
        // at the next clock_start.
        if (t.scene_running) return TimerRunning{sat_add(t.now, p->remaining_ms), p->remaining_ms};
        return TimerSuspended{p->remaining_ms};
      }
      break;
    case TimerTransitionKind::clock_stop:
      if (auto* r = std::get_if<TimerRunning>(&state)) {
        if (r->remaining_ms == 0) return TimerSuspended{0};
        // An overdue timer is clamped to 0 ms, so the next clock_start makes it due at once.
        return TimerSuspended{std::max<std::int64_t>(sat_sub(r->due_at, t.now), 0)};
      }
      break;
    case TimerTransitionKind::clock_start:
      if (auto* s = std::get_if<TimerSuspended>(&state))
        return TimerRunning{sat_add(t.now, s->remaining_ms), s->remaining_ms};
      break;
    case TimerTransitionKind::shift:
      if (auto* r = std::get_if<TimerRunning>(&state); r && t.delta > 0)
        return TimerRunning{sat_add(r->due_at, t.delta), r->remaining_ms};
      break;
    case TimerTransitionKind::expire:
      // Due exactly now counts as expired. No transition leads out of the completed state, so a
      // timer cannot fire twice.
      if (auto* r = std::get_if<TimerRunning>(&state); r && r->due_at <= t.now) {
        fired = true;
        return TimerCompleted{r->due_at, r->remaining_ms, false};
      }
      break;
  }
  return state;
}

struct TimerKeys {
  std::optional<std::int64_t> due_at;
  std::int64_t remaining_ms;
  bool paused;
  bool completed;
};

TimerKeys keys_of(const TimerRunState& state) {
  return std::visit(Overload{
                        [](const TimerRunning& r) { return TimerKeys{r.due_at, r.remaining_ms, false, false}; },
                        [](const TimerSuspended& s) { return TimerKeys{std::nullopt, s.remaining_ms, false, false}; },
                        [](const TimerPaused& p) { return TimerKeys{std::nullopt, p.remaining_ms, true, false}; },
                        [](const TimerCompleted& c) { return TimerKeys{c.due_at, c.remaining_ms, c.paused, true}; },
                    },
                    state);
}

}  // namespace

TimerStep apply_timer_transition(const TimerRunState& state, const TimerTransition& transition) {
  TimerStep step{state, state, false};
  step.next = next_state(state, transition, step.fired);
  return step;
}

bool timer_state_changed(const TimerRunState& a, const TimerRunState& b) {
  // Every field of every variant counts, so variant equality is the test.
  return !(a == b);
}

TimerDiff timer_state_diff(const TimerStep& step) {
  const TimerKeys before = keys_of(step.previous);
  const TimerKeys after = keys_of(step.next);
  TimerDiff diff;
  // Going from running to paused or suspended stores an empty inner value here, meaning null,
  // which differs from leaving diff.due_at unset for no change.
  if (before.due_at != after.due_at) diff.due_at = after.due_at;
  if (before.remaining_ms != after.remaining_ms) diff.remaining_ms = after.remaining_ms;
  if (before.paused != after.paused) diff.paused = after.paused;
  if (before.completed != after.completed) diff.completed = after.completed;
  return diff;
}

}  // namespace vornakel::domain
