#include "domain/session/state_rollback.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// The works under way on this thread, the innermost first; writers of the members left in place
// tell those on their state.
thread_local StateRollback* innermost_rollback = nullptr;
// The write notes kept on this thread, the innermost first.
thread_local StateWriteNotes* innermost_notes = nullptr;

std::atomic<std::uint64_t> history_edits{0};
std::atomic<bool> checks{false};

// The members left in place, those that grow with the session, whose writers give notice: lists
// only appended to need none.
constexpr std::string_view lists_in_place[] = {"messages", "audit", "automation_logs", "history", "performance_cues",
                                               "outbox"};
constexpr std::string_view maps_in_place[] = {
    "dice_jobs", "operations", "timeline_receipts", "entity_revisions", "redo", "resource_acl",
    "runtime_objects", "runtime_spawned", "items",
    "participants", "characters", "participant_operation_revisions", "preferences", "avatar_motion_playbacks",
    "avatar_motion_render_refs", "channels", "handouts", "voice_channels", "area_membership", "settings", "scene_states", "leases",
    "timers", "animations", "effects", "presentations", "timelines",
    "variables", "external_events",
    // Given when the session starts and only read by its works.
    "assets", "asset_use_catalog", "_asset_use_sources", "_avatar_set_sources", "validated_model_clips",
    "character_acl", "personal_notes"};

bool listed(std::string_view key, const auto& names) {
  for (std::string_view name : names)
    if (name == key) return true;
  return false;
}

// What the stored-item guard reads of a member left in place: the stored items' objects of
// `objects`.
Json stored_item_objects(const Json& state, const Json& objects) {
  Json kept = Json::object();
  const Json& items = member_or_null(state, "items");
  if (items.is_object())
    for (const auto& [key, item] : items.items())
      for (const Json& id : member_or_null(item, "object_ids"))
        if (const std::string* text = support::json_string(id))
          if (const Json* object = support::json_member(objects, *text)) kept[*text] = *object;
  return kept;
}

[[noreturn]] void unnoticed(std::string_view what, std::string_view key) {
  std::fprintf(stderr, "state rollback: %.*s \"%.*s\"\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(key.size()), key.data());
  std::abort();
}

}  // namespace

StateWriteNotes::StateWriteNotes() : enclosing_(innermost_notes) { innermost_notes = this; }

StateWriteNotes::~StateWriteNotes() {
  if (innermost_notes == this) innermost_notes = enclosing_;
}

const StateWriteNotes::Written* StateWriteNotes::on(const Json& state) const {
  const auto found = written_.find(&state);
  return found != written_.end() ? &found->second : nullptr;
}

void StateRollback::check_notices(bool on) { checks.store(on, std::memory_order_relaxed); }

StateRollback::StateRollback(Json& state, bool keep_document, bool keep_receipts)
    : state_(state), keep_document_(keep_document && state.is_object()),
      keep_receipts_(keep_receipts && state.is_object()) {
  if (!state.is_object()) {
    before_ = state;
    return;
  }
  for (const auto& [key, value] : state.items()) {
    if (kept_in_place(key)) continue;
    if (value.is_array() && listed(key, lists_in_place)) {
      InPlace& list = in_place_.emplace_back();
      list.key = key;
      list.list = true;
      list.length = value.size();
      list.kept_from = list.length;
      list.tail = Json::array();
    } else if (value.is_object() && (listed(key, maps_in_place) || key == "document")) {
      InPlace& map = in_place_.emplace_back();
      map.key = key;
      map.document = key == "document";
    } else {
      before_[key] = value;
    }
  }
  if (keep_document_ || in_place("document") != nullptr)
    before_["document"] = Json{{"objects", stored_item_objects(state, member_or_null(member_or_null(state, "document"), "objects"))}};
  for (const char* key : {"runtime_objects", "runtime_spawned"})
    if (in_place(key) != nullptr) before_[key] = stored_item_objects(state, member_or_null(state, key));
  if (checks.load(std::memory_order_relaxed)) checked_copy_ = state;
  if (!keep_document_)
    for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_)
      notes->written_[&state].document = true;
  enclosing_ = innermost_rollback;
  innermost_rollback = this;
}

StateRollback::~StateRollback() {
  if (innermost_rollback == this) innermost_rollback = enclosing_;
  if (settled_) return;
  put_back();
  if (checked_copy_ && !support::json_equal(state_, *checked_copy_)) unnoticed("a refusal did not put back", "state");
}

void StateRollback::settle() {
  settled_ = true;
  if (checked_copy_) check_notices_kept();
}

void StateRollback::put_back() {
  if (!before_.is_object() || !state_.is_object()) {
    state_ = std::move(before_);
    return;
  }
  // Members the work added go; every copied member goes back whole, in its own place.
  for (auto it = state_.begin(); it != state_.end();)
    if (!kept_in_place(it.key()) && in_place(it.key()) == nullptr && !before_.contains(it.key()))
      it = state_.erase(it);
    else
      ++it;
  for (auto& [key, value] : before_.items())
    if (!kept_in_place(key) && in_place(key) == nullptr) state_[key] = std::move(value);
  // Of the members left in place, what changed.
  for (InPlace& member : in_place_) {
    if (member.whole) {
      state_[member.key] = std::move(*member.whole);
      continue;
    }
    Json& value = state_[member.key];
    if (member.list) {
      if (value.is_array()) put_back_list(value.get_ref<Json::array_t&>(), member);
      continue;
    }
    if (!value.is_object()) continue;
    if (member.document) {
      put_back_document(value, member);
      continue;
    }
    put_back_entries(value, member.entries);
  }
}

void StateRollback::put_back_entries(Json& map, Entries& entries) {
  for (auto& [entry, found] : entries) {
    if (found)
      map[entry] = std::move(*found);
    else
      map.erase(entry);
  }
}

void StateRollback::put_back_list(Json::array_t& list, InPlace& member) {
  if (member.kept_from < member.length) {
    list.resize(member.kept_from);
    for (Json& element : member.tail.get_ref<Json::array_t&>()) list.push_back(std::move(element));
  } else if (list.size() > member.length) {
    list.resize(member.length);
  }
  for (auto& [index, element] : member.elements)
    if (index < list.size()) list[index] = std::move(element);
}

void StateRollback::put_back_document(Json& document, InPlace& member) {
  for (auto& [collection, entries] : member.nested) {
    if (member.entries.contains(collection)) continue;  // the whole collection goes back below
    if (Json* map = support::json_member(document, collection); map != nullptr && map->is_object())
      put_back_entries(*map, entries);
  }
  put_back_entries(document, member.entries);
}

// Every member left in place is as it was but where a notice was given.
void StateRollback::check_notices_kept() const {
  const Json& found = *checked_copy_;
  if (!support::json_equal(member_or_null(state_, "base_document"), member_or_null(found, "base_document")))
    unnoticed("a work wrote", "base_document");
  if (keep_document_ && !support::json_equal(member_or_null(state_, "document"), member_or_null(found, "document")))
    unnoticed("a work wrote", "document");
  // The entries of `now` and `then` are alike but those named.
  const auto entries_alike = [](const Json& now, const Json& then, const Entries& named, std::string_view key) {
    for (const Json* side : {&now, &then})
      for (const auto& [entry, value] : side->items())
        if (!named.contains(entry)) {
          const Json* a = support::json_member(now, entry);
          const Json* b = support::json_member(then, entry);
          if ((a == nullptr) != (b == nullptr) || (a != nullptr && !support::json_equal(*a, *b)))
            unnoticed("a work wrote an entry without notice in", key);
        }
  };
  for (const InPlace& member : in_place_) {
    if (member.whole) continue;
    const Json& now = member_or_null(state_, member.key);
    const Json& then = member_or_null(found, member.key);
    if (member.list) {
      const std::size_t kept = std::min(member.length, member.kept_from);
      if (!now.is_array() || now.size() < kept) unnoticed("a work cut or replaced", member.key);
      if (member.kept_from >= member.length && now.size() < member.length) unnoticed("a work cut", member.key);
      for (std::size_t i = 0; i < kept; ++i)
        if (!member.elements.contains(i) && !support::json_equal(now[i], then[i]))
          unnoticed("a work edited without notice", member.key);
      continue;
    }
    if (!now.is_object()) unnoticed("a work replaced without notice", member.key);
    if (!member.document) {
      entries_alike(now, then, member.entries, member.key);
      continue;
    }
    // The document: its members compared entry by entry where entries were named.
    Entries named = member.entries;
    for (const auto& [collection, entries] : member.nested) {
      if (member.entries.contains(collection)) continue;
      named.emplace(collection, std::nullopt);
      const Json& a = member_or_null(now, collection);
      const Json& b = member_or_null(then, collection);
      if (!a.is_object() || !b.is_object()) unnoticed("a work replaced without notice", collection);
      entries_alike(a, b, entries, collection);
    }
    entries_alike(now, then, named, member.key);
  }
}

bool StateRollback::kept_in_place(std::string_view key) const {
  return key == "base_document" || (keep_receipts_ && key == "operations") || (keep_document_ && key == "document");
}

StateRollback::InPlace* StateRollback::in_place(std::string_view key) {
  for (InPlace& member : in_place_)
    if (member.key == key) return &member;
  return nullptr;
}

Json StateRollback::found_member(std::string_view key) const {
  if (kept_in_place(key)) return member_or_null(state_, key);
  const InPlace* member = in_place(key);
  if (member == nullptr) return member_or_null(before_, key);
  if (member->whole) return *member->whole;
  InPlace kept = *member;
  return as_found(member_or_null(state_, key), kept);
}

const StateRollback::InPlace* StateRollback::in_place(std::string_view key) const {
  for (const InPlace& member : in_place_)
    if (member.key == key) return &member;
  return nullptr;
}

// The member as the work found it: a list without what was appended and with its edited
// elements as they were, a map or the document with the entries written put back.
Json StateRollback::as_found(const Json& value, InPlace& member) {
  Json found;
  if (member.list) {
    found = Json::array();
    if (value.is_array()) {
      const std::size_t upto = std::min(member.length, member.kept_from);
      for (std::size_t i = 0; i < upto && i < value.size(); ++i) {
        const auto kept = member.elements.find(i);
        found.push_back(kept != member.elements.end() ? std::move(kept->second) : value[i]);
      }
      if (member.kept_from < member.length)
        for (Json& element : member.tail.get_ref<Json::array_t&>()) found.push_back(std::move(element));
    }
  } else {
    found = value;
    if (found.is_object()) {
      if (member.document)
        put_back_document(found, member);
      else
        put_back_entries(found, member.entries);
    }
  }
  member.entries.clear();
  member.elements.clear();
  member.nested.clear();
  member.tail = Json::array();
  member.kept_from = member.length;
  return found;
}

void StateRollback::notice_replaced(Json& state, std::string_view key) {
  for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_)
    notes->written_[&state].replaced.emplace(key);
}

Json* member_for_replace(Json& state, std::string_view key) {
  Json* value = state.is_object() ? support::json_member(state, key) : nullptr;
  StateRollback::notice_replaced(state, key);
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state) continue;
    StateRollback::InPlace* member = work->in_place(key);
    if (member == nullptr || member->whole) continue;
    member->whole = StateRollback::as_found(value != nullptr ? *value : Json(), *member);
  }
  return value;
}

Json* list_element_for_edit(Json& state, std::string_view key, std::size_t index) {
  Json* list = state.is_object() ? support::json_member(state, key) : nullptr;
  if (list == nullptr || !list->is_array() || index >= list->size()) return nullptr;
  StateRollback::notice_replaced(state, key);
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state) continue;
    StateRollback::InPlace* member = work->in_place(key);
    if (member == nullptr || member->whole || !member->list) continue;
    // An element the work appended, or one kept with the tail, needs nothing more.
    if (index >= member->length || index >= member->kept_from || member->elements.contains(index)) continue;
    member->elements.emplace(index, (*list)[index]);
  }
  return &(*list)[index];
}

Json* list_tail_for_edit(Json& state, std::string_view key, std::size_t from) {
  Json* list = state.is_object() ? support::json_member(state, key) : nullptr;
  if (list == nullptr || !list->is_array()) return nullptr;
  StateRollback::notice_replaced(state, key);
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state) continue;
    StateRollback::InPlace* member = work->in_place(key);
    if (member == nullptr || member->whole || !member->list) continue;
    const std::size_t start = std::min(from, member->length);
    if (start >= member->kept_from) continue;
    // Nothing before the kept tail was removed or moved, so what stands there is as found but
    // for the elements edited one by one.
    Json kept = Json::array();
    for (std::size_t i = start; i < member->kept_from; ++i) {
      const auto edited = member->elements.find(i);
      if (edited != member->elements.end()) {
        kept.push_back(std::move(edited->second));
        member->elements.erase(edited);
      } else {
        kept.push_back((*list)[i]);
      }
    }
    for (Json& element : member->tail.get_ref<Json::array_t&>()) kept.push_back(std::move(element));
    member->tail = std::move(kept);
    member->kept_from = start;
  }
  return list;
}

Json* messages_for_edit(Json& state) {
  Json* messages = state.is_object() ? support::json_member(state, "messages") : nullptr;
  if (messages == nullptr || !messages->is_array()) return nullptr;
  history_edits.fetch_add(1, std::memory_order_relaxed);
  return member_for_replace(state, "messages");
}

Json* message_for_edit(Json& state, std::size_t index) {
  Json* message = list_element_for_edit(state, "messages", index);
  if (message != nullptr) history_edits.fetch_add(1, std::memory_order_relaxed);
  return message;
}

Json* messages_from_for_edit(Json& state, std::size_t from) {
  Json* messages = list_tail_for_edit(state, "messages", from);
  if (messages != nullptr) history_edits.fetch_add(1, std::memory_order_relaxed);
  return messages;
}

void document_entry_for_write(const Json& document, std::string_view collection, std::string_view id) {
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (!work->state_.is_object() || support::json_member(work->state_, "document") != &document) continue;
    StateRollback::InPlace* member = work->in_place("document");
    if (member == nullptr || member->whole || !member->document) continue;
    const std::string_view name = collection == "document" ? id : collection;
    if (member->entries.contains(name)) continue;
    const Json* found = support::json_member(document, name);
    if (collection == "document" || found == nullptr || !found->is_object()) {
      // The member kept whole: as found, with any of its entries written before put back.
      std::optional<Json> kept;
      if (found != nullptr) {
        kept = *found;
        if (const auto written = member->nested.find(name); written != member->nested.end()) {
          if (kept->is_object()) StateRollback::put_back_entries(*kept, written->second);
          member->nested.erase(written);
        }
      }
      member->entries.emplace(std::string(name), std::move(kept));
      continue;
    }
    StateRollback::Entries& entries = member->nested[std::string(collection)];
    if (entries.contains(id)) continue;
    const Json* entry = support::json_member(*found, id);
    entries.emplace(std::string(id), entry != nullptr ? std::optional<Json>(*entry) : std::nullopt);
  }
}

void StateRollback::notice_entry(Json& state, const Json& map, std::string_view key, std::string_view entry) {
  for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_) {
    StateWriteNotes::Entries& written = notes->written_[&state].entries[std::string(key)];
    if (written.contains(entry)) continue;
    const Json* found = support::json_member(map, entry);
    written.emplace(std::string(entry), found != nullptr ? std::optional<Json>(*found) : std::nullopt);
  }
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state) continue;
    StateRollback::InPlace* member = work->in_place(key);
    if (member == nullptr || member->whole || member->list || member->entries.contains(entry)) continue;
    const Json* found = support::json_member(map, entry);
    member->entries.emplace(std::string(entry), found != nullptr ? std::optional<Json>(*found) : std::nullopt);
  }
}

Json* entry_for_write(Json& state, std::string_view key, std::string_view entry) {
  Json* map = object_member_for_write(state, key);
  if (map != nullptr) StateRollback::notice_entry(state, *map, key, entry);
  return map;
}

Json& object_entry_for_write(Json& state, std::string_view key, std::string_view entry) {
  Json* found = state.is_object() ? support::json_member(state, key) : nullptr;
  if (found != nullptr && !found->is_object() && !found->is_null()) *member_for_replace(state, key) = Json::object();
  Json* map = entry_for_write(state, key, entry);
  if (map == nullptr) return state[std::string(key)][std::string(entry)];
  return (*map)[std::string(entry)];
}

Json* existing_entry_for_write(Json& state, std::string_view key, std::string_view entry) {
  Json* map = state.is_object() ? support::json_member(state, key) : nullptr;
  Json* found = map != nullptr && map->is_object() ? support::json_member(*map, entry) : nullptr;
  if (found != nullptr) StateRollback::notice_entry(state, *map, key, entry);
  return found;
}

namespace {

const Json* entry_of(const Json& map, std::string_view id) {
  return map.is_object() ? support::json_member(map, id) : nullptr;
}

}  // namespace

const Json* StateRollback::found_entry(std::string_view key, std::string_view id) const {
  const InPlace* member = in_place(key);
  if (member == nullptr) return entry_of(member_or_null(before_, key), id);
  if (member->whole) return entry_of(*member->whole, id);
  if (const auto kept = member->entries.find(id); kept != member->entries.end())
    return kept->second ? &*kept->second : nullptr;
  return entry_of(member_or_null(state_, key), id);
}

const Json& StateRollback::found_map(std::string_view key) const {
  const InPlace* member = in_place(key);
  if (member == nullptr) return member_or_null(before_, key);
  if (member->whole) return *member->whole;
  return member->list ? member_or_null(state_, key) : support::null_json();
}

const Json* StateBefore::find_entry(std::string_view key, std::string_view id) const {
  return work_ != nullptr ? work_->found_entry(key, id) : entry_of(member_or_null(members_, key), id);
}

const Json& StateBefore::entry(std::string_view key, std::string_view id) const {
  const Json* found = find_entry(key, id);
  return found != nullptr ? *found : support::null_json();
}

std::optional<std::vector<std::string>> StateBefore::changed_entries(std::string_view key) const {
  if (work_ == nullptr) return std::nullopt;
  return work_->written_entries(key);
}

const Json& StateBefore::map(std::string_view key) const {
  return work_ != nullptr ? work_->found_map(key) : member_or_null(members_, key);
}

std::optional<std::vector<std::string>> StateRollback::written_entries(std::string_view key) const {
  const InPlace* member = in_place(key);
  if (member == nullptr || member->whole || member->list) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& [id, found] : member->entries) ids.push_back(id);
  return ids;
}

std::uint64_t chat_history_edit_count() { return history_edits.load(std::memory_order_relaxed); }

}  // namespace vornakel::domain
