/*
 * Answers questions about items, their owners and leases by reading the session state's JSON maps,
 * and ends leases. The functions do not call one another; what they share is the state and sets of
 * object ids. Malformed members are skipped or give an empty result, so no function here returns
 * an error. Only the lease removal changes the state, and it hands back what it took out.
 */
#include "domain/participants/item_selections.hpp"

#include "domain/world/world_queries.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/items.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

Json item_listing_entries(const Json& state, const Json& viewer) {
  Json out = Json::object();
  const Json& items = member_or_null(state, "items");
  if (!items.is_object()) return out;
  Json::object_t& entries = out.get_ref<Json::object_t&>();
  for (const auto& [id, item] : items.items()) {
    if (!participant_may_see_item(item, viewer)) continue;
    // In id order, each entry's members in key order: each goes straight to the end.
    entries.emplace_hint(entries.end(), id,
                         support::JsonObjectBuilder()
                             .add("description", item_description_text(state, viewer, id, item))
                             .add("name", member_or_null(item, "name"))
                             .add("object_id", id)
                             .add("owner_participant_id", member_or_null(item, "owner_participant_id"))
                             .add("stored_at", member_or_null(item, "stored_at"))
                             .take());
  }
  return out;
}

// A lease touches the item if it names one of the item's objects, or an object whose descendants
// in the document include object_id. With door under house in the document, a lease on house
// touches door even when the item's set lacks house.
bool lease_touches_item_objects(const Json& lease_object_ids, const TextSet& item_object_ids, const Json& document,
                                std::string_view object_id) {
  if (!lease_object_ids.is_array()) return false;
  for (const Json& element : lease_object_ids) {
    const std::string* id = support::json_string(element);
    if (id == nullptr) continue;
    if (item_object_ids.contains(*id) || collect_object_descendants(document, *id).contains(object_id)) return true;
  }
  return false;
}

// Duplicates collapse and elements that are no strings are dropped. A missing list gives an empty
// set, so recoverable_objects then refuses every object that an item holds.
TextSet item_object_id_set(const Json& ids) {
  TextSet out;
  if (ids.is_array())
    for (const Json& element : ids)
      if (const std::string* text = support::json_string(element)) out.insert(*text);
  return out;
}

// The first match wins: a participant both banned and removed gives 2, and a removed spectator
// gives 3. Zero means none of these hold.
int item_owner_standing(const Json& state, std::string_view owner_id) {
  const Json& entry = member_or_null(member_or_null(state, "participants"), owner_id);
  if (entry.is_null()) return 1;
  if (member_is_true(entry, "banned")) return 2;
  if (member_is_true(entry, "removed")) return 3;
  if (member_equals_text(entry, "role", "spectator")) return 4;
  return 0;
}

std::vector<std::pair<std::string, Json>> remove_leases_naming_objects(Json& state, const TextSet& object_ids) {
  std::vector<std::pair<std::string, Json>> removed;
  Json* leases = support::json_member(state, "leases");
  if (leases == nullptr || !leases->is_object()) return removed;
  for (auto it = leases->begin(); it != leases->end();) {
    bool names = false;
    if (const Json& ids = member_or_null(*it, "object_ids"); it->is_object() && ids.is_array())
      for (const Json& element : ids)
        if (const std::string* text = support::json_string(element); text != nullptr && object_ids.contains(*text))
          names = true;
    if (names) {
      // Must come before the move below, while the lease still has its value.
      existing_entry_for_write(state, "leases", it.key());
      removed.emplace_back(it.key(), std::move(*it));
      // Erasing yields the next lease, so the iterator advances here only when nothing was erased
      // in the other branch.
      it = leases->erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

std::vector<std::pair<std::string, protocol::GmItem>> collect_item_summaries(const Json& state, const Json& objects) {
  std::vector<std::pair<std::string, protocol::GmItem>> out;
  if (!objects.is_object()) return out;
  // Objects without a summary are left out; the rest keep the map's order.
  for (const auto& [id, object] : objects.items())
    if (auto summary = item_summary_entry(state, id, object)) out.emplace_back(id, std::move(*summary));
  return out;
}

}  // namespace vornakel::domain
