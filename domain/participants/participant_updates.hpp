#pragma once
// Renaming participants, roles given by the session's owner, kicks and bans.
#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {


// "participant.update" and "member.set_role"; gives {"participant_id"}.
DomainResult<Json> update_participant(Json& state, const Json& actor, const PayloadReading<protocol::ParticipantUpdate>& payload);
VORNAKEL_COMMAND_HANDLER(participant_update, update_participant)
VORNAKEL_COMMAND_HANDLER(member_set_role, update_participant)
// "participant.kick" and, with `ban`, "participant.ban"; gives {"participant_id"}.
DomainResult<Json> kick_participant(const CommandContext& context, const protocol::ParticipantRef* payload, bool ban);
VORNAKEL_COMMAND_HANDLER(participant_kick, [](const CommandContext& c, const protocol::ParticipantRef* payload) {
  return kick_participant(c, payload, false);
})
VORNAKEL_COMMAND_HANDLER(participant_ban, [](const CommandContext& c, const protocol::ParticipantRef* payload) {
  return kick_participant(c, payload, true);
})

}  // namespace vornakel::domain
