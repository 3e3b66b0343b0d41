#pragma once
// Renaming participants, roles given by the session's owner, kicks and bans.
#include "domain/session/admission/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// "participant.update" and "member.set_role"; gives {"participant_id"}.
DomainResult<Json> update_participant(Json& state, const Json& actor, const Json& payload);
// "participant.kick" and, with `ban`, "participant.ban"; gives {"participant_id"}.
DomainResult<Json> kick_participant(const CommandContext& context, const protocol::ParticipantRef* payload, bool ban);

}  // namespace vornakel::domain
