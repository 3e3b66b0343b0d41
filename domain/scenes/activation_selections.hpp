#pragma once
// Selections for scene activation, edits and leases. Members named remove/drop/collect_..._leases
// on a state take their entries out and hand them over.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/participants/scene_presence.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

using IdSet = std::set<std::string, std::less<>>;
using KeyedValues = std::vector<std::pair<std::string, Json>>;

IdSet collect_scene_bound_object_ids(const Json& state, const SceneId& scene);
KeyedValues drop_leases_on_objects(Json& state, const IdSet& objects);
// Timers, animations, effects, presentations and timelines of the scene or aimed at its objects.
KeyedValues collect_activation_targets(Json& state, std::string_view scene_id, const IdSet& objects);
// Grabs and held leases of the given participants.
KeyedValues collect_activation_leases(Json& state, const IdSet& participant_ids);

bool collect_leases_for_resources(const Json& lease, const Json& actor, std::int64_t now, std::string_view collection,
                                  std::string_view id);
std::vector<std::string> collect_changed_entity_ids(const std::set<std::pair<std::string, std::string>>& changed);
IdSet collect_collection_ids_of_both(const Json& first, const Json& second, std::string_view key);

// Objects (document, then spawned) bound to the scene: no item, every scene_id on the parent
// chain is the scene, and at least one object on the chain names a scene.
std::vector<std::string> scene_own_object_ids(const Json& state, const SceneId& scene);
std::vector<std::string> object_override_keys(const Json& first, const Json& second);

}  // namespace vornakel::domain
