#pragma once
// The automation side of the operation path: the state's timers and the scene clocks.
#include <cstdint>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// "timers" must be an object of timers.
DomainResult<void> validate_session_timers(const Json& state);
// Lets only the active scene's clocks run.
DomainResult<void> sync_scene_clocks_to_active_scene(Json& state, std::int64_t now);

}  // namespace vornakel::domain
