/*
 * Finds and removes the leases and timed entries that a scene activation ends, and answers related
 * questions about objects, leases and ids. The removing functions all pass their own match rule to
 * remove_matching, which edits the state in place and hands back what it took out. The others only
 * read their arguments.
 */
#include "domain/scenes/activation_selections.hpp"

#include "domain/world/world_queries.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// Anything but an array holds nothing, and elements that are not strings are skipped.
bool holds_string_in(const Json& array, const IdSet& ids) {
  if (!array.is_array()) return false;
  for (const Json& element : array)
    if (const std::string* text = support::json_string(element); text != nullptr && ids.contains(*text)) return true;
  return false;
}

// Removes the entries of state[key] that match, each named to the works under way first.
template <class Matches>
KeyedValues remove_matching(Json& state, std::string_view key, Matches matches) {
  KeyedValues removed;
  Json* map = support::json_member(state, key);
  if (map == nullptr || !map->is_object()) return removed;
  for (auto it = map->begin(); it != map->end();) {
    // Entries that are not objects are kept, whatever the rule would say of them.
    if (it->is_object() && matches(*it)) {
      // Must come before the move below, which empties the entry's value while its key is still in
      // the map.
      existing_entry_for_write(state, key, it.key());
      removed.emplace_back(it.key(), std::move(*it));
      // erase gives the iterator to the following entry, so only the other branch steps forward.
      it = map->erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

}  // namespace

IdSet collect_scene_bound_object_ids(const Json& state, const SceneId& scene) {
  const std::vector<std::string> ids = scene_own_object_ids(state, scene);
  return IdSet(ids.begin(), ids.end());
}

KeyedValues drop_leases_on_objects(Json& state, const IdSet& objects) {
  return remove_matching(state, "leases",
                         [&](const Json& lease) { return holds_string_in(member_or_null(lease, "object_ids"), objects); });
}

// An entry goes if it names the scene or targets one of the objects. Resetting "s1", which owns
// "door", also removes a timer of "s2" aimed at "door". The result runs through the five maps in
// the order listed and does not say which map an entry came from, so a key may repeat.
KeyedValues collect_activation_targets(Json& state, std::string_view scene_id, const IdSet& objects) {
  KeyedValues removed;
  for (const char* key : {"timers", "animations", "effects", "presentations", "timelines"}) {
    auto part = remove_matching(state, key, [&](const Json& entry) {
      const std::string* target = string_member(entry, "target_object_id");
      return member_equals_text(entry, "scene_id", scene_id) || (target != nullptr && objects.contains(*target));
    });
    for (auto& entry : part) removed.push_back(std::move(entry));
  }
  return removed;
}

KeyedValues collect_activation_leases(Json& state, const IdSet& participant_ids) {
  // A participant's lease that is neither a grab nor held for its lifetime stays, as does one
  // whose holder is not a string.
  return remove_matching(state, "leases", [&](const Json& lease) {
    const std::string* holder = string_member(lease, "holder");
    return (member_equals_text(lease, "mode", "grab") || member_equals_text(lease, "lifetime", "hold")) &&
           holder != nullptr && participant_ids.contains(*holder);
  });
}

bool collect_leases_for_resources(const Json& lease, const Json& actor, std::int64_t now, std::string_view collection,
                                  std::string_view id) {
  // A lease that is not well formed holds nothing (lease_is_active), so a damaged one can't block
  // an entry for good.
  if (support::json_equal(member_or_null(lease, "holder"), member_or_null(actor, "id")) || !lease_is_active(lease, now))
    return false;
  const Json& resources = member_or_null(lease, "resource_ids");
  if (!resources.is_array()) return false;
  // Collection and id must match within the same resource; one resource with the right collection
  // and another with the right id do not add up to a match.
  for (const Json& resource : resources)
    if (member_equals_text(resource, "collection", collection) && member_equals_text(resource, "id", id)) return true;
  return false;
}

// The pairs are ordered by collection, then id, and an id changed in two collections is listed
// twice: ("lights", "a") and ("objects", "a") give "a", "a".
std::vector<std::string> collect_changed_entity_ids(const std::set<std::pair<std::string, std::string>>& changed) {
  std::vector<std::string> ids;
  for (const auto& [collection, id] : changed) ids.push_back(id);
  return ids;
}

// An id found in both documents appears once, and a document without the collection adds nothing.
IdSet collect_collection_ids_of_both(const Json& first, const Json& second, std::string_view key) {
  IdSet ids;
  for (const Json* document : {&first, &second})
    if (const Json& collection = member_or_null(*document, key); collection.is_object())
      for (const auto& [id, value] : collection.items()) ids.insert(id);
  return ids;
}

// Leaves out items and objects that also belong when no scene is given, so the ids are those bound
// to this scene alone. With scene itself empty the last two tests exclude each other and the list
// is empty. An id in both collections is listed twice; collect_scene_bound_object_ids merges such
// repeats.
std::vector<std::string> scene_own_object_ids(const Json& state, const SceneId& scene) {
  std::vector<std::string> ids;
  for (const Json* collection : {&member_or_null(member_or_null(state, "document"), "objects"), &member_or_null(state, "runtime_spawned")}) {
    if (!collection->is_object()) continue;
    for (const auto& [id, object] : collection->items())
      if (!object_is_item(state, id) && object_belongs_to_scene(state, id, scene) &&
          !object_belongs_to_scene(state, id, std::nullopt))
        ids.push_back(id);
  }
  return ids;
}

// The first value's keys come before the second's, and a key overridden in both is listed twice.
std::vector<std::string> object_override_keys(const Json& first, const Json& second) {
  std::vector<std::string> keys;
  for (const Json* value : {&first, &second}) {
    const Json& overrides = member_or_null(*value, "object_overrides");
    if (!overrides.is_object()) continue;
    for (const auto& [key, entry] : overrides.items()) keys.push_back(key);
  }
  return keys;
}

}  // namespace vornakel::domain
