#pragma once
// Which chat messages a participant may read: the channel, sealed posts, channel-bound and secret
// results, the message's access entry and its audience.
#include "support/json.hpp"

namespace vornakel::domain {

// The channel (default "main") exists and admits the participant, and so does the message's access
// entry.
bool message_channel_visible_to_participant(const Json& state, const Json& message, const Json& participant);
bool message_visible_to_participant(const Json& state, const Json& message, const Json& participant);
// The message belongs in the viewer's list: readable, or a sealed post of a channel the viewer reads.
bool message_visible_by_mode(const Json& state, const Json& message, const Json& participant);
// A record naming a source message is shown only to readers of that message.
bool source_message_visible_to_participant(const Json& state, const Json& record, const Json& participant);
// An automation log entry: its audience and its source message admit the viewer.
bool message_audience_and_source_visible(const Json& state, const Json& entry, const Json& participant);
struct MessagePage {
  Json messages;  // array, in stored order
  Json cursor;    // the id of the oldest kept entry when older ones were left out, else null
};
// The viewer's newest 100 message entries, found from the newest message back: only the
// messages up to the first the page leaves out are looked at.
MessagePage recent_visible_messages(const Json& state, const Json& participant);
// An edited or deleted text message loses the values its old text was expanded with.
bool used_values_are_stale(const Json& message);
void drop_stale_used_values(Json& message);

}  // namespace vornakel::domain
