#pragma once
// Voice groups a game master forms: the three group commands.
#include <optional>
#include <string>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The first voice group (key order) listing the participant; none outside every group.
std::optional<std::string> participant_voice_channel(const Json& state, std::string_view participant_id);
// The group that holds an active participant, else "proximity".
std::string participant_voice_channel_or_proximity(const Json& state, std::string_view participant_id);

// voice.channel.create, voice.channel.update and voice.channel.close; game masters only.
DomainResult<Json> create_voice_group(const CommandContext& context,
                                      const PayloadReading<protocol::VoiceGroupCreate>& payload);
VORNAKEL_COMMAND_HANDLER(voice_channel_create, create_voice_group)
DomainResult<Json> update_voice_group(const CommandContext& context,
                                      const PayloadReading<protocol::VoiceGroupUpdate>& payload);
VORNAKEL_COMMAND_HANDLER(voice_channel_update, update_voice_group)
DomainResult<Json> close_voice_group(const CommandContext& context, const PayloadReading<protocol::ChannelRef>& payload);
VORNAKEL_COMMAND_HANDLER(voice_channel_close, close_voice_group)

}  // namespace vornakel::domain
