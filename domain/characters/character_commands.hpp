#pragma once
// Character, possession, motion and voice channel commands of a running session.
#include <cstdint>
#include <string_view>

#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// character.create takes the new character nested under `character`, else the payload itself is
// the character; either is a document stored as sent (its fields are the character validation's
// to judge).
VORNAKEL_COMMAND_RULES(protocol::CharacterCreate, payload_rule().kept_whole())

// A new character's document: a character input, each field as sent (the handler stores them
// but for the id and the avatar configuration, and takes the name only when it is text), and the
// audience as given, normalised before it is stored.
VORNAKEL_COMMAND_RULES(protocol::CharacterInput, field_rule<&Self::audience>().null_is_value(),
                       field_rule<&protocol::CharacterFields::name>().null_is_absent(), flattened_fields())

// character.update names the character, and gives the changes as sent (they are stored as sent,
// and a key the rules do not change is refused with their own answer).
VORNAKEL_COMMAND_RULES(protocol::CharacterUpdate, field_rule<&Self::character_id>().required_text())

// The changes a character takes are character fields, each stored as sent; anything but an
// object of the fields a change may give is refused (an id, the template a character came from
// and its avatar configuration are no change).
namespace character_rules {
inline DomainError not_changeable() { return domain_error("INVALID_FIELD", "変更できない項目です"); }
}  // namespace character_rules
VORNAKEL_COMMAND_RULES(protocol::CharacterFields,
                       payload_rule()
                           .when_not_object(domain_error("INVALID_COMMAND", "changesが必要です"))
                           .when_unknown_key(character_rules::not_changeable()),
                       field_rule<&Self::avatar_config>().when_given(character_rules::not_changeable()),
                       field_rule<&Self::source_template_id>().when_given(character_rules::not_changeable()),
                       field_rule<&Self::source_revision>().when_given(character_rules::not_changeable()))

// The character commands take the command as admitted; the status change takes its reading to
// the core the chat's status lines share.
DomainResult<Json> handle_character_command(const CommandContext& context, const AdmittedCommand& command);
VORNAKEL_COMMAND_HANDLER(character_create, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_update, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_delete, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_status, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_duplicate, handle_character_command)

}  // namespace vornakel::domain
