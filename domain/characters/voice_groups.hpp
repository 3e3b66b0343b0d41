#pragma once
// Voice groups a game master forms: the three group commands.
#include <optional>
#include <string>

#include "domain/session/admission/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// voice.channel.create, voice.channel.update and voice.channel.close, on the payload as sent.
// The first voice group (key order) listing the participant; none outside every group.
std::optional<std::string> participant_voice_channel(const Json& state, std::string_view participant_id);
// The group that holds an active participant, else "proximity".
std::string participant_voice_channel_or_proximity(const Json& state, std::string_view participant_id);
DomainResult<Json> run_voice_channel_command(const CommandContext& context, const Json& payload);

}  // namespace vornakel::domain
