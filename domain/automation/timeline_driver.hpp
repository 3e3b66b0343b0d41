#pragma once
// When a timeline run takes its next step, how it moves on after one, and the timeline steps of a
// scheduler tick.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "domain/automation/automation_execution.hpp"
#include "domain/session/domain_error.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct TimelineWait {
  friend bool operator==(const TimelineWait&, const TimelineWait&) = default;
};
struct TimelineTerminated {
  friend bool operator==(const TimelineTerminated&, const TimelineTerminated&) = default;
};
// The receipt has recorded more carried-out steps than the run shows.
struct TimelineResync {
  std::uint64_t next_index = 0;
  friend bool operator==(const TimelineResync&, const TimelineResync&) = default;
};
struct TimelineStepDue {
  std::uint64_t next_index = 0;
  std::int64_t due_at = 0;
  std::string run_id;
  friend bool operator==(const TimelineStepDue&, const TimelineStepDue&) = default;
};
using TimelineDue = std::variant<TimelineWait, TimelineTerminated, TimelineResync, TimelineStepDue>;

// The due rule for a copy of a run; fails only for a run without a non-empty string "run_id".
DomainResult<TimelineDue> check_timeline_run_due(const Json& state, const Json& run, std::int64_t now);
// Points the run at the step and works out when it falls due; completes it after the last step.
void advance_timeline_run(Json& state, std::string_view timeline_id, std::uint64_t next_index, std::int64_t now);
// Records that step `index` of the run was carried out: the receipt always, the run only while it
// is still the same run.
void commit_timeline_step(Json& state, std::string_view timeline_id, std::string_view run_id, std::uint64_t index,
                          std::int64_t now);
bool has_pending_timeline_runs(const Json& state, std::int64_t now);

// Runs one step's action for the run's starter and calls the hook once the action succeeded;
// gives the change level (1: only variables were set or increased, 2: anything else).
// run_timeline_step_action is the one the scheduler uses.
using TimelineStepRunner = std::function<DomainResult<int>(
    Json& state, const Json& participant, const Json& action, std::int64_t now, const TimelineStepHook& hook)>;

inline constexpr std::size_t timeline_steps_per_tick = 128;
inline constexpr double timeline_tick_time_limit_ms = 100.0;

// Takes the due steps of every run, in timeline id order, within 128 steps and 100 ms of running
// time. A failing step ends its run and is logged for game masters; it never fails the call.
DomainResult<std::uint8_t> run_due_timeline_steps(Json& state, std::int64_t now, bool hold_clock,
                                                  const support::MonotonicClock& clock,
                                                  const TimelineStepRunner& run_step);

}  // namespace vornakel::domain
