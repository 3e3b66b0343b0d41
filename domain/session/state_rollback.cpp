#include "domain/session/state_rollback.hpp"

#include <atomic>

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// The works under way on this thread, the innermost first; writers of the chat history tell
// those on their state.
thread_local StateRollback* innermost_rollback = nullptr;

std::atomic<std::uint64_t> history_edits{0};

// What the stored-item guard reads of the document: the stored items' objects.
Json stored_item_document_objects(const Json& state) {
  Json objects = Json::object();
  const Json& stored = member_or_null(member_or_null(state, "document"), "objects");
  const Json& items = member_or_null(state, "items");
  if (items.is_object())
    for (const auto& [key, item] : items.items())
      for (const Json& id : member_or_null(item, "object_ids"))
        if (const std::string* text = support::json_string(id))
          if (const Json* object = support::json_member(stored, *text)) objects[*text] = *object;
  return Json{{"objects", std::move(objects)}};
}

}  // namespace

StateRollback::StateRollback(Json& state, bool keep_document, bool keep_receipts)
    : state_(state), keep_document_(keep_document && state.is_object()),
      keep_receipts_(keep_receipts && state.is_object()) {
  if (!state.is_object()) {
    before_ = state;
    return;
  }
  if (const Json* messages = support::json_member(state, "messages"); messages != nullptr && messages->is_array()) {
    messages_in_place_ = true;
    messages_length_ = messages->size();
  }
  for (const auto& [key, value] : state.items())
    if (!kept_in_place(key) && !(messages_in_place_ && key == "messages")) before_[key] = value;
  if (keep_document_) before_["document"] = stored_item_document_objects(state);
  enclosing_ = innermost_rollback;
  innermost_rollback = this;
}

StateRollback::~StateRollback() {
  if (innermost_rollback == this) innermost_rollback = enclosing_;
  if (settled_) return;
  if (!before_.is_object() || !state_.is_object()) {
    state_ = std::move(before_);
    return;
  }
  // Members the work added go; every kept member goes back whole, in its own place.
  for (auto it = state_.begin(); it != state_.end();)
    if (!kept_in_place(it.key()) && !before_.contains(it.key()) && !(messages_in_place_ && it.key() == "messages"))
      it = state_.erase(it);
    else
      ++it;
  for (auto& [key, value] : before_.items())
    if (!kept_in_place(key)) state_[key] = std::move(value);
  if (messages_in_place_) put_messages_back();
}

void StateRollback::put_messages_back() {
  if (messages_before_) {
    state_["messages"] = std::move(*messages_before_);
    return;
  }
  // Untouched but for what was appended.
  Json& messages = state_["messages"];
  if (!messages.is_array()) return;
  auto& list = messages.get_ref<Json::array_t&>();
  if (list.size() > messages_length_) list.resize(messages_length_);
}

bool StateRollback::kept_in_place(std::string_view key) const {
  return key == "base_document" || (keep_receipts_ && key == "operations") || (keep_document_ && key == "document");
}

Json* messages_for_edit(Json& state) {
  Json* messages = state.is_object() ? support::json_member(state, "messages") : nullptr;
  if (messages == nullptr || !messages->is_array()) return nullptr;
  history_edits.fetch_add(1, std::memory_order_relaxed);
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_)
    if (&work->state_ == &state && work->messages_in_place_ && !work->messages_before_) {
      // What this work appended so far is not the history it found.
      Json found = Json::array();
      auto& list = messages->get_ref<Json::array_t&>();
      for (std::size_t i = 0; i < work->messages_length_ && i < list.size(); ++i) found.push_back(list[i]);
      work->messages_before_ = std::move(found);
    }
  return messages;
}

std::uint64_t chat_history_edit_count() { return history_edits.load(std::memory_order_relaxed); }

}  // namespace vornakel::domain
