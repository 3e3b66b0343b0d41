/*
 * Files chat messages' places by id and answers from them whether a record's source message is
 * visible. The first source looked up refreshes the index; visibility itself is tested anew on
 * every call. Without an index, source_message_visible_to_participant decides.
 */
#include "domain/projection/kept_message_ids.hpp"

#include "domain/projection/message_visibility.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

void refresh_message_ids(KeptMessageIds& kept, const Json& messages) {
  const std::size_t length = messages.is_array() ? messages.size() : 0;
  const std::uint64_t edits = chat_history_edit_count();
  // The length test comes first, so a shortened chat is filed afresh before `kept.length - 1`
  // could index past its end.
  const bool follows = kept.built && kept.edits == edits && length >= kept.length &&
                       (kept.dropped_on_edits || kept.length == 0 ||
                        support::json_equal(messages[kept.length - 1], kept.last));
  if (follows && length == kept.length) return;
  if (!follows) {
    kept.at.clear();
    kept.length = 0;
  }
  // With 5 messages filed and 7 present, only places 5 and 6 are added, which keeps each id's
  // places ascending.
  for (std::size_t i = kept.length; i < length; ++i)
    if (const std::string* id = string_member(messages[i], "id")) kept.at[*id].push_back(i);
  kept.built = true;
  kept.length = length;
  kept.edits = edits;
  if (!kept.dropped_on_edits) kept.last = length > 0 ? messages[length - 1] : Json();
}

bool SourceMessageLookup::visible(const Json& record, const Json& participant) {
  if (kept_ == nullptr) return source_message_visible_to_participant(state_, record, participant);
  const std::string* source = string_member(record, "source_message_id");
  if (source == nullptr) return true;
  return visible_id(*source, participant);
}

bool SourceMessageLookup::visible_id(const std::string& id, const Json& participant) {
  const Json& messages = member_or_null(state_, "messages");
  if (!messages.is_array()) {
    // Without a chat list every named source counts as hidden, and is noted so.
    if (named_ != nullptr && kept_ != nullptr) {
      named_->any = true;
      named_->hidden.insert(id);
    }
    return false;
  }
  if (kept_ == nullptr)
    return source_message_visible_to_participant(state_, Json{{"source_message_id", id}}, participant);
  // Done once per lookup, so the chat must not change while the lookup is in use.
  if (!refreshed_) {
    refresh_message_ids(*kept_, messages);
    refreshed_ = true;
  }
  // Several messages may share an id; one visible among them is enough.
  bool shown = false;
  if (const auto found = kept_->at.find(id); found != kept_->at.end())
    for (const std::size_t index : found->second)
      if (message_visible_to_participant(state_, messages[index], participant)) {
        shown = true;
        break;
      }
  if (named_ != nullptr) {
    named_->any = true;
    if (!shown) named_->hidden.insert(id);
  }
  return shown;
}

}  // namespace vornakel::domain
