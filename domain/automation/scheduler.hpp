#pragma once
// The time step of a running session's automation: due timers and playback entries, the
// gimmicks their events trigger, due timeline steps, performance clocks and cues, and the sweep
// of completed entries. It works on a copy and replaces the state only when something changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "domain/automation/timeline_driver.hpp"
#include "domain/session/domain_error.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

class PlaybackSchedule;

struct SchedulerServices {
  // Measures the running time of the timeline steps.
  const support::MonotonicClock* clock = &support::SteadyClock::instance();
  support::RandomSource* random = &support::OsRandomSource::instance();
  // Carries out one timeline step; run_timeline_step_action when empty.
  TimelineStepRunner run_step;
  // The state's playback entries as a keeper follows them, up to date with the state handed in;
  // when none is given, the tick walks the entries.
  const PlaybackSchedule* playback = nullptr;
};

// Change level: 0 nothing changed (the document is untouched), 1 only timeline steps that set or
// increased variables, 2 anything else. A failure leaves the document as it was.
DomainResult<std::uint8_t> scheduler_tick(Json& state, std::int64_t now, bool hold_clock,
                                          const SchedulerServices& services = {});

// (actor identity id, event) for a due timer or animation entry; the session owner acts for an
// entry that names no actor.
std::pair<std::string, Json> build_scheduled_event(const Json& entry, std::string_view entry_id,
                                                   std::string_view event_type, const Json& owner);

}  // namespace vornakel::domain
