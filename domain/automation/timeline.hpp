#pragma once
// Timeline runs: a gimmick's list of actions at offsets in milliseconds, kept running in
// state.timelines (keyed by timeline id) with a receipt per run in state.timeline_receipts
// (keyed by run id, never removed).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

inline constexpr std::size_t max_running_timelines = 128;
inline constexpr std::size_t max_timeline_id_bytes = 160;

// Whether the gimmick that started a timeline may still run the action for the participant: it
// exists and is enabled, its trigger is still the participant's to use, it grants "timeline.start"
// and allows the action (a timeline's own rules included).
DomainResult<void> check_timeline_step_actions(const Json& state, const Json& participant, const Json& action,
                                               const std::optional<std::string>& automation_id);
// Admits a "timeline.start" action and writes the run and its receipt; a refusal changes nothing.
DomainResult<std::string> start_timeline_run(Json& state, const Json& participant, const Json& action,
                                             std::int64_t now);
// Drops the timeline's performance cues, terminates its run's receipt and removes the run. A
// timeline that is not running is no error; an entry without a usable run id is removed all the
// same, so that a damaged entry can always be cleared.
DomainResult<void> stop_timeline_run(Json& state, std::string_view timeline_id);

// The "timeline.start" and "timeline.stop" actions.
DomainResult<void> timeline_start_action(Json& state, const Json& participant, const Json& action, std::int64_t now);
DomainResult<void> timeline_stop_action(Json& state, const Json& action);

}  // namespace vornakel::domain
