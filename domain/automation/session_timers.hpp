#pragma once
// Session timers held and restarted by session and scene pauses.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/scenes/timer_run_state.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// INVALID_TIMER "タイマーの状態が不正です" for an entry that holds no coherent run state.
DomainResult<TimerRunState> validate_session_timer(const Json& entry);
// A running timer starts waiting with the time it had left.
DomainResult<void> pause_session_timer(Json& entry, std::int64_t now);
// A waiting timer runs again from now; paused and completed timers stay as they are.
DomainResult<void> resume_session_timer(Json& entry, std::int64_t now, const Json& epoch);

// "timer.start", "timer.pause", "timer.resume", "timer.cancel"; game masters only.
DomainResult<Json> handle_timer_command(Json& state, const Json& participant, std::string_view type,
                                        const Json& payload, std::int64_t now);

}  // namespace vornakel::domain
