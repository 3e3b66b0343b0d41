#include "domain/session/state_rollback.hpp"

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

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
  for (const auto& [key, value] : state.items())
    if (!kept_in_place(key)) before_[key] = value;
  if (keep_document_) before_["document"] = stored_item_document_objects(state);
}

StateRollback::~StateRollback() {
  if (settled_) return;
  if (!before_.is_object() || !state_.is_object()) {
    state_ = std::move(before_);
    return;
  }
  // Members the work added go; every kept member goes back whole, in its own place.
  for (auto it = state_.begin(); it != state_.end();)
    if (!kept_in_place(it.key()) && !before_.contains(it.key()))
      it = state_.erase(it);
    else
      ++it;
  for (auto& [key, value] : before_.items())
    if (!kept_in_place(key)) state_[key] = std::move(value);
}

bool StateRollback::kept_in_place(std::string_view key) const {
  return key == "base_document" || (keep_receipts_ && key == "operations") || (keep_document_ && key == "document");
}

}  // namespace vornakel::domain
