/*
 * Answers who may read a chat message and collects a viewer's newest page of them. Every message
 * check starts with the channel, and then a sealed post, a channel-bound message and any other
 * each follow their own rule. Being listed is wider than being readable: message_visible_by_mode
 * also admits sealed posts of others, while records that name a source message need a readable
 * one. Nothing is kept between calls, so each answer follows the state it is given.
 */
#include "domain/projection/message_visibility.hpp"

#include <string>
#include <vector>

#include "domain/participants/audiences.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

std::string message_channel_id(const Json& message) {
  const std::string* id = string_member(message, "channel_id");
  return id != nullptr ? *id : std::string("main");
}

const Json& message_access_entry(const Json& state, const Json& message) {
  // Most states hold no access entries: the key is made only when there are some.
  const Json& entries = member_or_null(state, "resource_acl");
  // A missing or empty table holds nothing to find, so the bare prefix merely gets the null value
  // by reference, without building a string.
  if (!entries.is_object() || entries.empty()) return member_or_null(entries, "message:");
  const std::string* id = string_member(message, "id");
  return member_or_null(entries, "message:" + (id != nullptr ? *id : std::string()));
}

// A message in a channel the state does not hold is admitted for nobody.
bool channel_admits(const Json& state, const Json& message, const Json& participant) {
  const std::string channel_id = message_channel_id(message);
  const Json& channel = member_or_null(member_or_null(state, "channels"), channel_id);
  return !channel.is_null() && resource_visible_to_participant(state, "channel", channel_id, channel, participant);
}

}  // namespace

// Leaves the message's own visibility, secrecy and audience aside, which is what lets it serve for
// listing sealed posts. No access entry means no further limit.
bool message_channel_visible_to_participant(const Json& state, const Json& message, const Json& participant) {
  if (!channel_admits(state, message, participant)) return false;
  const Json& entry = message_access_entry(state, message);
  return entry.is_null() || audience_includes_participant(entry, participant, member_or_null(message, "owner"));
}

bool message_visible_to_participant(const Json& state, const Json& message, const Json& participant) {
  if (!channel_admits(state, message, participant)) return false;
  // Sealed posts are settled here and never reach the rules below: a game master who is not the
  // owner gets false as well.
  if (member_equals_text(message, "visibility", "sealed"))
    return support::json_equal(member_or_null(message, "owner"), member_or_null(participant, "identity_id")) &&
           message_channel_visible_to_participant(state, message, participant);
  // Here the channel stands in for the message's own audience, which is not read on this branch. A
  // secret one is refused to anyone but a game master, its owner included.
  if (member_equals_text(message, "audience_policy", "channel")) {
    if (member_is_true(message, "secret") && !participant_is_gm(participant)) return false;
    if (!message_status_privacy(state, message, participant)) return false;
    const Json& entry = message_access_entry(state, message);
    return entry.is_null() || audience_includes_participant(entry, participant, member_or_null(message, "owner"));
  }
  return resource_visible_to_participant(state, "message", message, participant);
}

// True means listed, not readable: for someone else's sealed post in a channel the viewer reads,
// the stricter check says false and this says true.
bool message_visible_by_mode(const Json& state, const Json& message, const Json& participant) {
  if (message_visible_to_participant(state, message, participant)) return true;
  return member_equals_text(message, "visibility", "sealed") &&
         message_channel_visible_to_participant(state, message, participant);
}

// A record that names no source passes; one whose source is no longer among the messages is
// hidden.
bool source_message_visible_to_participant(const Json& state, const Json& record, const Json& participant) {
  const std::string* source = string_member(record, "source_message_id");
  if (source == nullptr) return true;
  const Json& messages = member_or_null(state, "messages");
  if (!messages.is_array()) return false;
  // From the newest back: a source is most often a recent message.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (const std::string* id = string_member(*it, "id");
        id != nullptr && *id == *source && message_visible_to_participant(state, *it, participant))
      return true;
  return false;
}

// The audience is asked first, which spares the search through the messages when it already
// refuses.
bool message_audience_and_source_visible(const Json& state, const Json& entry, const Json& participant) {
  return audience_includes_participant(member_or_null(entry, "audience"), participant, member_or_null(entry, "owner")) &&
         source_message_visible_to_participant(state, entry, participant);
}

MessagePage recent_visible_messages(const Json& state, const Json& participant) {
  constexpr std::size_t page = 100;
  MessagePage out{Json::array(), nullptr};
  const Json& messages = member_or_null(state, "messages");
  if (!messages.is_array()) return out;
  const DisplayNameTable names = participant_display_names(state);
  std::vector<Json> newest_first;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    // With the page full, the search goes on only to learn whether an older listed message exists.
    // Of 101 listed messages the newest 100 are kept and the 101st sets the cursor to the id of
    // the 100th; with exactly 100 the cursor stays null. Messages the viewer is not shown are
    // passed over, so they never cause a cursor.
    if (newest_first.size() == page) {
      if (!message_visible_by_mode(state, *it, participant)) continue;
      out.cursor = member_or_null(newest_first.back(), "id");
      break;
    }
    if (auto entry = visible_message_entry(state, *it, participant, names)) newest_first.push_back(std::move(*entry));
  }
  // Collected newest first, the entries are turned round again: stored 1, 2, 3 was gathered as 3,
  // 2, 1.
  for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) out.messages.push_back(std::move(*it));
  return out;
}

// Other kinds keep their values even when edited or deleted. A missing edited_at counts as not
// edited.
bool used_values_are_stale(const Json& message) {
  return member_equals_text(message, "kind", "text") &&
         (member_is_true(message, "deleted") || !member_or_null(message, "edited_at").is_null());
}

void drop_stale_used_values(Json& message) {
  // Erasing a key that is not there does nothing, so repeated calls are harmless.
  if (used_values_are_stale(message)) message.erase("used_values");
}

}  // namespace vornakel::domain
