#pragma once
// Leaving a session, and the automatic pause when the last connected participant leaves.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "domain/automation/playback_freeze.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// {"participant_id", "status"}.
DomainResult<Json> leave_session(Json& state, std::string_view identity_id, std::int64_t now,
                                 support::RandomSource& random);

}  // namespace vornakel::domain
