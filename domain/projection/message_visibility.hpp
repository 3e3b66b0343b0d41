#pragma once
// Which chat messages a participant may read: the channel, sealed posts, channel-bound and secret
// results, the message's access entry and its audience.
#include "support/json.hpp"

namespace vornakel::domain {

// The channel (default "main") exists and admits the participant, and so does the message's access
// entry.
bool message_channel_visible_to_participant(const Json& state, const Json& message, const Json& participant);
bool message_visible_to_participant(const Json& state, const Json& message, const Json& participant);
// An edited or deleted text message loses the values its old text was expanded with.
void drop_stale_used_values(Json& message);

}  // namespace vornakel::domain
