#pragma once
// Work on a session state in place that is put back when it is refused. A copy of the whole
// state for every operation costs the document, the base document, every receipt and the whole
// chat; this keeps every other top-level member as it was and leaves in place those the work
// cannot have written when it is refused. The chat history stays in place too: its writers say
// before they change what is already there (messages_for_edit), so a refusal drops what was
// appended and puts back a history edited in place from the copy its first edit took.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/json.hpp"

namespace vornakel::domain {

class StateRollback {
 public:
  // `keep_document`: the work never writes "document". `keep_receipts`: "operations" is written,
  // if at all, only once nothing can refuse any more. "base_document" is never written.
  StateRollback(Json& state, bool keep_document, bool keep_receipts);
  StateRollback(const StateRollback&) = delete;
  StateRollback& operator=(const StateRollback&) = delete;
  // Puts the state back unless the work was settled.
  ~StateRollback();

  // The state before the work, as the steps that compare before and after read it: every member
  // but those left in place (the chat history among them), and of a document left in place the
  // stored items' objects.
  const Json& before() const { return before_; }
  // The work stood.
  void settle() { settled_ = true; }

 private:
  friend Json* messages_for_edit(Json& state);
  bool kept_in_place(std::string_view key) const;
  void put_messages_back();

  Json& state_;
  const bool keep_document_;
  const bool keep_receipts_;
  Json before_ = Json::object();
  bool settled_ = false;
  // The chat history left in place: its length before the work, and its copy once edited.
  bool messages_in_place_ = false;
  std::size_t messages_length_ = 0;
  std::optional<Json> messages_before_;
  StateRollback* enclosing_ = nullptr;
};

// The state's chat history ("messages", null unless a list) for changing, removing, reordering
// or replacing messages already there: the work under way on this state keeps a copy first, so
// that a refusal puts the history back. Adding messages at the end needs no notice.
Json* messages_for_edit(Json& state);
// How often any chat history was handed out by messages_for_edit. What a reader keeps of a
// history still holds, but for messages appended since, while this count stays the same.
std::uint64_t chat_history_edit_count();

}  // namespace vornakel::domain
