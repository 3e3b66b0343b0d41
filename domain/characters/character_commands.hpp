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

// The character commands take the command as admitted; the status change takes its reading to
// the core the chat's status lines share.
DomainResult<Json> handle_character_command(const CommandContext& context, const AdmittedCommand& command);
VORNAKEL_COMMAND_HANDLER(character_create, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_update, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_delete, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_status, handle_character_command)
VORNAKEL_COMMAND_HANDLER(character_duplicate, handle_character_command)

}  // namespace vornakel::domain
