#pragma once
// Selections over the session state for scene activation, object overrides, trigger areas,
// runtime objects, physics and items. They change nothing unless the name says extract or remove.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/participants/scene_presence.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

using TextSet = std::set<std::string, std::less<>>;
// Scene ids with no scene ordered first.
using SceneIdSet = std::set<SceneId>;

// Objects (document, then spawned) bound to the scene: no item, every scene_id on the parent
// chain is the scene, and at least one object on the chain names a scene.
std::vector<std::string> scene_own_object_ids(const Json& state, const SceneId& scene);
std::vector<std::string> object_override_keys(const Json& first, const Json& second);

// Trigger areas and runtime objects.
TextSet area_trigger_object_ids(const Json& state);
TextSet area_trigger_object_ids_in_map(const Json& document, const Json& objects);
bool participant_identity_matches(const Json& state, const Json& participant, std::string_view identity_id,
                                  const SceneId& scene);
bool lease_covers_object(const Json& lease, std::string_view object_id, std::int64_t now);
bool identity_is_active_participant(const Json& participants, std::string_view identity_id);
SceneIdSet occupied_scene_ids(const Json& state);
bool fold_area_objects(const std::vector<const Json*>& maps);
bool next_area_object(const Json& document);
TextSet scene_preset_ids(const Json& state);
bool object_is_animation_target(const Json& state, std::string_view object_id);

// Physics.
std::vector<std::string> collect_spawned_object_keys(const Json& state);
Json physics_participant_summaries(const Json& state);
TextSet held_object_ids(const Json& state, std::int64_t now);
std::vector<std::pair<std::string, Json>> collect_physics_lease_entries(const Json& state, std::int64_t now);

// Items.
// Item id -> {description, name, object_id, owner_participant_id, stored_at} of every item the
// viewer may see.
Json item_listing_entries(const Json& state, const Json& viewer);
TextSet item_object_id_set(const Json& ids);
// A lease's object ids name one of the item's objects, or an object whose subtree (in the given
// document) holds the item's root.
bool lease_touches_item_objects(const Json& lease_object_ids, const TextSet& item_object_ids, const Json& document,
                                std::string_view object_id);
// 1 missing, 2 banned, 3 removed, 4 spectator, 0 otherwise.
int item_owner_standing(const Json& state, std::string_view owner_id);
// Takes out every lease whose "object_ids" names one of the ids.
std::vector<std::pair<std::string, Json>> remove_leases_naming_objects(Json& state, const TextSet& object_ids);

// Access projection: the projected entries of one object in key order, the projected elements of
// one array in order, and the projected messages that reference an asset.
using AccessEntries = std::vector<std::pair<std::string, Json>>;
AccessEntries collect_access_entries(const Json& object);
std::vector<Json> collect_access_resource_values(const Json& array);
std::vector<Json> collect_access_visible_values(const Json& state);

// The item summaries of a game master's view: one for each entry of the object map (key order)
// that is an item with a summary.
std::vector<std::pair<std::string, protocol::GmItem>> collect_item_summaries(const Json& state, const Json& objects);

}  // namespace vornakel::domain
