#pragma once
// Character, possession, handout, motion and voice channel commands of a running session.
#include <cstdint>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The commands of the context's type. Until the character and handout rules are built they
// check the sender's rights and refuse, reading nothing of the payload but the avatar
// commands' "id".
DomainResult<Json> handle_character_command(const CommandContext& context, const Json& payload);
DomainResult<Json> handle_character_avatar_command(const CommandContext& context, const Json& payload);
DomainResult<Json> handle_handout_command(const CommandContext& context);
DomainResult<Json> handle_motion_command(const CommandContext& context);
DomainResult<Json> handle_voice_channel_command(const CommandContext& context);

}  // namespace vornakel::domain
