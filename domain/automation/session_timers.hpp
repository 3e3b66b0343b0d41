#pragma once
// Session timers held and restarted by session and scene pauses.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/scenes/timer_run_state.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// INVALID_TIMER "タイマーの状態が不正です" for an entry that holds no coherent run state.
DomainResult<TimerRunState> validate_session_timer(const Json& entry);
// Writes the members of the timer entry that the step changes; false when none changed.
bool store_timer_state_changes(Json& entry, const TimerStep& step);
// Removes the completed entries of the timed collections; true when one was removed.
bool prune_completed_entries(Json& state);
// A running timer starts waiting with the time it had left.
DomainResult<void> pause_session_timer(Json& entry, std::int64_t now);
// A waiting timer runs again from now; paused and completed timers stay as they are.
DomainResult<void> resume_session_timer(Json& entry, std::int64_t now, const Json& epoch);


// "timer.start"; game masters only.
DomainResult<Json> start_timer_command(const CommandContext& context, const PayloadReading<protocol::TimerStart>& payload);
VORNAKEL_COMMAND_HANDLER(timer_start, start_timer_command)
// "timer.pause", "timer.resume", "timer.cancel" (the context's type); game masters only.
DomainResult<Json> change_timer_command(const CommandContext& context, const protocol::TimerRef* payload);
VORNAKEL_COMMAND_HANDLER(timer_pause, change_timer_command)
VORNAKEL_COMMAND_HANDLER(timer_resume, change_timer_command)
VORNAKEL_COMMAND_HANDLER(timer_cancel, change_timer_command)

}  // namespace vornakel::domain
