#pragma once
// Leaving a session, and the automatic pause when the last connected participant leaves.
#include <cstdint>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/automation/playback_freeze.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// {"participant_id", "status"}.
DomainResult<Json> leave_session(Json& state, std::string_view identity_id, std::int64_t now,
                                 support::RandomSource& random);
// The same, of the member whose record is `member` (the identity's, as find_member_participant
// gives it).
DomainResult<Json> leave_session_as(Json& state, const Json& member, std::int64_t now, support::RandomSource& random);
// "participant.leave": the sender leaves, the member admission found by the sender's identity
// (nothing before the handler writes who is a member).
VORNAKEL_COMMAND_HANDLER(participant_leave, [](const CommandContext& c) -> DomainResult<Json> {
  auto identity = require_string_field(c.participant, "identity_id");
  if (!identity) return std::unexpected(std::move(identity.error()));
  return leave_session_as(c.state, c.participant, c.now, c.random);
})

}  // namespace vornakel::domain
