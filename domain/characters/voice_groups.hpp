#pragma once
// Voice groups a game master forms: the three group commands.
#include <optional>
#include <string>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// voice.channel.create, voice.channel.update and voice.channel.close, on the payload as sent.
DomainResult<Json> run_voice_channel_command(const CommandContext& context, const Json& payload);

}  // namespace vornakel::domain
