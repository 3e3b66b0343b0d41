#pragma once
// Freezing the clock-driven entries of a session into amounts, and running them again.
#include <cstdint>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Audio of every scene, timers, timed collections, motion playbacks and the game clock, at now.
DomainResult<void> pause_session_playback(Json& state, std::int64_t now);
// Motion playbacks and the game clock always; audio, timers and timed entries only of the scenes
// in which some participant stands.
DomainResult<void> resume_session_playback(Json& state, std::int64_t now);

}  // namespace vornakel::domain
