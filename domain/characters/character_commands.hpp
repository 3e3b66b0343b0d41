#pragma once
// Character, possession, motion and voice channel commands of a running session.
#include <cstdint>
#include <string_view>

#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/session/admission/command_context.hpp"
#include "domain/session/admission/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// What character.create reads: the new character nested under `character`, else the payload
// itself is the character; either is a document stored as sent (its fields are the character
// validation's to judge).
struct CharacterCreateRead {
  Json character;
};
VORNAKEL_RECORD(CharacterCreateRead, ignore_unknown_keys, VORNAKEL_FIELD(character, defaulted))
VORNAKEL_PAYLOAD_RULES(CharacterCreateRead, field_rule("character").null_is_value())

// What character.update reads: the character named, and the changes as sent (they are stored as
// sent, and a key the rules do not change is refused with their own answer).
struct CharacterUpdateRead {
  std::string character_id;
  Json changes;
};
VORNAKEL_RECORD(CharacterUpdateRead, ignore_unknown_keys, VORNAKEL_FIELD(character_id, defaulted),
                VORNAKEL_FIELD(changes, defaulted))
VORNAKEL_PAYLOAD_RULES(CharacterUpdateRead, field_rule("character_id").required_text(),
                       field_rule("changes").null_is_value())

// The character commands take the command as admitted; the status change reads its payload
// through CharacterStatusRead in its core, which the chat's status lines share.
DomainResult<Json> handle_character_command(const CommandContext& context, const AdmittedCommand& command);
DomainResult<Json> handle_character_avatar_command(const CommandContext& context,
                                                   const PayloadReading<CharacterAvatarRead>& payload);
DomainResult<Json> handle_motion_command(const CommandContext& context, const PayloadReading<MotionCommandRead>& payload);
DomainResult<Json> handle_voice_channel_command(const CommandContext& context,
                                                const PayloadReading<VoiceGroupRead>& payload);

}  // namespace vornakel::domain
