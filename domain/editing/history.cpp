/*
 * Keeps what a batch overwrites and derives from it the way back, the scope of the document check
 * and the history entry. remember has to run before each write, as it copies the value then in the
 * document. After the writes, the noted values are compared with the current state to collect the
 * changes, and record_edit_history_entry appends those and empties the actor's redo list. Entity
 * revisions lie outside the document, so they are noted and restored by a pair of methods of their
 * own.
 */
#include "domain/editing/history.hpp"

#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

std::string new_history_entry_id(support::RandomSource& random) {
  return "edit_" + support::uuid_hyphenated(support::new_uuid_v4(random));
}

// The collection name "document" stands for the document's own members: ("document",
// "initial_scene_id") reads document.initial_scene_id, while ("objects", "o1") reads
// document.objects.o1. An absent entity and one stored as null both read as null.
const Json& document_entity(const Json& document, std::string_view collection, std::string_view id) {
  if (collection == "document") return member_or_null(document, id);
  return member_or_null(member_or_null(document, collection), id);
}

void DocumentUndo::remember(const Json& document, std::string_view collection, std::string_view id) {
  document_entry_for_write(document, collection, id);
  // A collection that is missing or no object is noted whole, since writing an entry has to create
  // or replace it. Putting back entries alone would leave an empty collection behind.
  if (collection != "document" && !collections_.contains(collection)) {
    const Json* entries = support::json_member(document, collection);
    if (entries == nullptr || !entries->is_object())
      collections_.emplace(std::string(collection), entries != nullptr ? std::optional<Json>(*entries) : std::nullopt);
  }
  Key key{std::string(collection), std::string(id)};
  // The first note wins. If a batch changes a value from A to B and then to C, undo must give A,
  // not B.
  if (entities_.contains(key)) return;
  const Json* value = collection == "document" ? support::json_member(document, id)
                                               : support::json_member(member_or_null(document, collection), id);
  // No value means the entity was absent, which restore answers by erasing it; a stored null is
  // kept as a value of its own.
  entities_.emplace(std::move(key), value != nullptr ? std::optional<Json>(*value) : std::nullopt);
}

// Null can mean not noted, absent before or stored as null. Code that must tell these apart has to
// look at entities_ itself.
const Json& DocumentUndo::before(std::string_view collection, std::string_view id) const {
  const auto found = entities_.find(Key{std::string(collection), std::string(id)});
  if (found == entities_.end() || !found->second) return support::null_json();
  return *found->second;
}

// Values are copied back, so the record stays complete and can still serve edit or before
// afterwards.
void DocumentUndo::restore(Json& document) const {
  if (!document.is_object()) return;
  for (const auto& [key, value] : entities_) {
    const auto& [collection, id] = key;
    if (collections_.contains(collection)) continue;  // the whole collection goes back below
    Json* container = &document;
    if (collection != "document") {
      container = support::json_member(document, collection);
      // With its collection gone, an entry has nowhere to go back to and is skipped.
      if (container == nullptr || !container->is_object()) continue;
    }
    if (value)
      (*container)[id] = *value;
    else
      container->erase(id);
  }
  for (const auto& [collection, value] : collections_) {
    if (value)
      document[collection] = *value;
    else
      document.erase(collection);
  }
}

void DocumentUndo::forget_written_texts(support::JsonEntryTexts& texts) const {
  for (const auto& [key, value] : entities_) {
    const auto& [collection, id] = key;
    if (collection == "document")
      texts.forget_member(id);
    else
      texts.forget(collection, id);
  }
  for (const auto& [collection, value] : collections_) texts.forget_member(collection);
}

void DocumentUndo::bump_revision(Json& state, std::string_view entity_type, std::string_view entity_id) {
  std::string key(entity_type);
  key += ':';
  key += entity_id;
  // The key has the form "scene:s1". As with entities, the value before the first bump is the one
  // kept, so several bumps in one batch go back in one step.
  if (!revisions_.contains(key)) {
    const Json* value = support::json_member(member_or_null(state, "entity_revisions"), key);
    revisions_.emplace(std::move(key), value != nullptr ? std::optional<Json>(*value) : std::nullopt);
  }
  bump_entity_revision(state, entity_type, entity_id);
}

// restore does not touch revisions, so a caller that wants both undone has to call both. A
// revision that did not exist before is erased, not set to zero.
void DocumentUndo::restore_revisions(Json& state) const {
  Json* revisions = support::json_member(state, "entity_revisions");
  if (revisions == nullptr || !revisions->is_object()) return;
  for (const auto& [key, value] : revisions_) {
    entry_for_write(state, "entity_revisions", key);
    if (value)
      (*revisions)[key] = *value;
    else
      revisions->erase(key);
  }
}

Json DocumentUndo::written_part(const Json& document) const {
  Json part = Json::object();
  // Members written whole are gathered in a pass of their own, because an entry may be met before
  // the member that contains it. With ("document", "objects") noted, the entry ("objects", "o1")
  // is already in the part and is not added again. Entities that no longer exist are left out.
  std::set<std::string, std::less<>> whole;
  for (const auto& [key, value] : entities_) {
    const auto& [collection, id] = key;
    if (collection != "document") continue;
    if (const Json* member = support::json_member(document, id)) part[id] = *member;
    whole.insert(id);
  }
  for (const auto& [key, value] : entities_) {
    const auto& [collection, id] = key;
    if (collection == "document" || whole.contains(collection)) continue;
    if (const Json* entry = support::json_member(member_or_null(document, collection), id)) {
      Json& entries = part[collection];
      // A member just made by the brackets is null and has to become an object before it takes
      // entries.
      if (!entries.is_object()) entries = Json::object();
      entries[id] = *entry;
    }
  }
  return part;
}

validation::DocumentEdit DocumentUndo::edit() const {
  validation::DocumentEdit out;
  // A created collection changes the document's frame, which only the whole check follows.
  out.whole = !collections_.empty();
  for (const auto& [key, value] : entities_) {
    const auto& [collection, id] = key;
    if (collection == "objects") {
      out.objects.insert(id);
    } else if (collection == "scene_presets") {
      out.scene_presets.insert(id);
    } else if (collection == "lua_scripts") {
      out.lua_scripts.insert(id);
    } else if (collection == "document") {
      // Two document members have a narrow check: the declarations hand over their former value,
      // null if there was none, and the initial scene adds nothing. Another member asks for the
      // whole check.
      if (id == "feature_declarations")
        out.declared_before = value ? *value : Json(nullptr);
      else if (id != "initial_scene_id")
        out.whole = true;
    }
  }
  return out;
}

std::optional<Json> history_entry_for_change(const DocumentUndo& written, const Json& state, const OriginMap& origins,
                                             std::string_view collection, std::string_view id) {
  const Json& before = written.before(collection, id);
  const Json& after = document_entity(member_or_null(state, "document"), collection, id);
  // Equal values make no history. An entity created and deleted again in one batch is null on both
  // sides and drops out.
  if (support::json_equal(before, after)) return std::nullopt;
  Json origin_ids = Json::array();
  if (collection == "scene_presets")
    if (const auto found = origins.find(id); found != origins.end())
      for (const std::string& object_id : found->second) origin_ids.push_back(object_id);
  return Json{{"collection", collection}, {"id", id}, {"before", before}, {"after", after},
              {"origin_object_ids", std::move(origin_ids)}};
}

// Has to run after the last write, since the "after" values are read from the current state.
// `changed` is a sorted set, so the changes come out by collection and then id, each pair once.
Json collect_edit_batch_results(const DocumentUndo& written, const Json& state, const OriginMap& origins,
                                const std::set<std::pair<std::string, std::string>>& changed) {
  Json changes = Json::array();
  for (const auto& [collection, id] : changed)
    if (auto change = history_entry_for_change(written, state, origins, collection, id))
      changes.push_back(std::move(*change));
  return changes;
}

std::string record_edit_history_entry(Json& state, std::string_view actor, Json changes, std::int64_t now,
                                      support::RandomSource& random) {
  std::string id = new_history_entry_id(random);
  Json& history = state["history"];
  // A history that is missing or no array is replaced by an empty one before the entry is added.
  // An entry with no changes is recorded too.
  if (!history.is_array()) history = Json::array();
  history.push_back(Json{{"id", id}, {"actor", actor}, {"changes", std::move(changes)}, {"undone", false}, {"at", time_value(now)}});
  // A new edit ends what this actor could redo; the lists of other actors stay. Where no `redo`
  // member could be reached, one is created first and the pointer taken anew.
  Json* redo = entry_for_write(state, "redo", actor);
  if (redo == nullptr) {
    member_for_replace(state, "redo");
    state["redo"] = Json::object();
    redo = &state["redo"];
  }
  (*redo)[std::string(actor)] = Json::array();
  return id;
}

}  // namespace vornakel::domain
