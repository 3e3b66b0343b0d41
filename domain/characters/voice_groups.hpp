#pragma once
// Voice groups a game master forms: the three group commands.
#include <optional>
#include <string>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The first voice group (key order) listing the participant; none outside every group.
std::optional<std::string> participant_voice_channel(const Json& state, std::string_view participant_id);
// The group that holds an active participant, else "proximity".
std::string participant_voice_channel_or_proximity(const Json& state, std::string_view participant_id);
// What the voice group rules read: the group an update or a close names, and the name and members
// as sent (null is refused, not read as "unchanged"; a create names no group).
struct VoiceGroupRead {
  std::string channel_id;
  Json name;
  Json participant_ids;
};
VORNAKEL_RECORD(VoiceGroupRead, ignore_unknown_keys, VORNAKEL_FIELD(channel_id, defaulted),
                VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(participant_ids, defaulted))
VORNAKEL_PAYLOAD_RULES(VoiceGroupRead, field_rule("channel_id").required_text(), field_rule("name").null_is_value(),
                       field_rule("participant_ids").null_is_value())

// voice.channel.create, voice.channel.update and voice.channel.close.
DomainResult<Json> run_voice_channel_command(const CommandContext& context, const PayloadReading<VoiceGroupRead>& payload);

}  // namespace vornakel::domain
