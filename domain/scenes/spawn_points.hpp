#pragma once
// Where someone who enters a scene stands: the scene's spawn objects in their order of choice,
// and the placement (position and a turn about the vertical axis) at one of them.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/participants/scene_presence.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The ids of the spawn objects present in the scene (document objects, then spawned ones): the
// preset's own `spawn_object_id` first, then those that name the scene themselves, then the rest,
// each group in byte order.
std::vector<std::string> scene_spawn_points(const Json& state, const SceneId& scene);
// The ids of every object whose kind is "spawn", whatever its scene (document objects, then
// spawned ones; an id in both is named twice).
std::vector<std::string> spawn_object_ids(const Json& state);
// Brings `ids`, the list above as it stood for an earlier state, to the state: of the objects
// whose kinds or runtime entries may have changed since, `objects` names every one (the spawned
// objects' map holding the same ids as then).
void refresh_spawn_object_ids(std::vector<std::string>& ids, const Json& state,
                              const std::set<std::string, std::less<>>& objects);
// The same list as above, for a state whose spawn objects `spawn_ids` names (as spawn_object_ids
// gives them): one walk of the objects serves every scene.
std::vector<std::string> scene_spawn_points(const Json& state, const SceneId& scene,
                                            const std::vector<std::string>& spawn_ids);

// {"position", "rotation", "spawn_object_id"} at the requested spawn object, or at the scene's
// first one; {"position": [0,0,0], "rotation": [0,0,0,1]} for a scene without spawn points and
// no request. FORBIDDEN for a request outside the scene's list or a position or axis that is not
// finite, INVALID_TRANSFORM for a facing with no horizontal part; the world matrix's own errors
// pass through.
DomainResult<Json> resolve_spawn_point(const Json& state, const SceneId& scene,
                                       const std::optional<std::string>& spawn_object_id);

// The position of the scene's placement without a request (null when it has none).
DomainResult<Json> spawn_point_position(const Json& state, const SceneId& scene);

}  // namespace vornakel::domain
