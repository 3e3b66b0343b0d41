#pragma once
// Renaming participants, roles given by the session's owner, kicks and bans.
#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// What participant.update and member.set_role read: capabilities follow from the role and are
// never given; the role and the name are judged as sent (a null role is refused, not read as
// "unchanged"; a name of any kind is stored sanitised). Other keys are ignored.
struct ParticipantUpdateRead {
  Json capabilities;
  std::string participant_id;
  Json role;
  Json display_name;
};
VORNAKEL_RECORD(ParticipantUpdateRead, ignore_unknown_keys, VORNAKEL_FIELD(capabilities, defaulted),
                VORNAKEL_FIELD(participant_id, defaulted), VORNAKEL_FIELD(role, defaulted),
                VORNAKEL_FIELD(display_name, defaulted))
VORNAKEL_PAYLOAD_RULES(ParticipantUpdateRead,
                       field_rule("capabilities")
                           .when_given(domain_error("INVALID_COMMAND", "追加権限は指定できません。役割から決まります")),
                       field_rule("participant_id").required_text(), field_rule("role").null_is_value(),
                       field_rule("display_name").null_is_value())

// "participant.update" and "member.set_role"; gives {"participant_id"}.
DomainResult<Json> update_participant(Json& state, const Json& actor, const PayloadReading<ParticipantUpdateRead>& payload);
// "participant.kick" and, with `ban`, "participant.ban"; gives {"participant_id"}.
DomainResult<Json> kick_participant(const CommandContext& context, const protocol::ParticipantRef* payload, bool ban);

}  // namespace vornakel::domain
