#pragma once
// Character, possession, motion and voice channel commands of a running session.
#include <cstdint>
#include <string_view>

#include "domain/session/admission/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// The character commands judge their payloads by key (null and absent differ, unknown change
// keys are refused with the rules' own answers), so they take the payload as sent. Possession,
// avatar placement, motions and voice channels check the sender's rights and refuse until
// their rules are built.
DomainResult<Json> handle_character_command(const CommandContext& context, const Json& payload);
DomainResult<Json> handle_character_avatar_command(const CommandContext& context, const Json& payload);
DomainResult<Json> handle_motion_command(const CommandContext& context, const Json& payload);
DomainResult<Json> handle_voice_channel_command(const CommandContext& context, const Json& payload);

}  // namespace vornakel::domain
