#pragma once
// Selections over the session state for trigger areas, runtime objects, physics and access
// snapshots. They change nothing unless the name says extract or remove.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/participants/scene_presence.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Scene ids with no scene ordered first.
using SceneIdSet = std::set<SceneId>;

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
// What the physics signature reads of one participant's record.
Json physics_participant_summary(const Json& record);
// Whether the two records summarise alike (their summaries are equal), read where they stand.
bool same_physics_participant_summary(const Json& a, const Json& b);
TextSet held_object_ids(const Json& state, std::int64_t now);
std::vector<std::pair<std::string, Json>> collect_physics_lease_entries(const Json& state, std::int64_t now);

// Access projection: the projected messages that reference an asset.
std::vector<Json> collect_access_visible_values(const Json& state);

}  // namespace vornakel::domain
