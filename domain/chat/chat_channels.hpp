#pragma once
// Chat channels (the tabs): their two commands, and what posting asks of a channel: the audience of
// a new message, a game master who can receive a secret roll, and who hears a label event.
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

DomainResult<Json> create_chat_channel(Json& state, const Json& participant, const protocol::ChannelCreate& payload,
                                       support::RandomSource& random);
// Fields are copied in order (name, archived, audience); a refused audience leaves the first two
// written, for the caller to discard.
DomainResult<Json> update_chat_channel(Json& state, const Json& participant, const protocol::ChannelUpdate& payload);

// The open audience, or a snapshot list of the current participants who can see the channel.
Json channel_message_audience(const Json& state, std::string_view channel_id);
// The same of the channel's entry as found in the state (null when it has none).
Json channel_message_audience(const Json& state, std::string_view channel_id, const Json& channel);
DomainResult<void> require_secret_recipient(const Json& state, const Json& channel);
Json label_event_audience(const Json& state, const Json& message);

// The channel under `channel_id` exists and the participant may see it.
bool chat_channel_visible(const Json& state, std::string_view channel_id, const Json& channel,
                          const Json& participant);
}  // namespace vornakel::domain
