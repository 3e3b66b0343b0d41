#pragma once
// The scene library's saved scene: one scene of a draft cut out with everything it needs
// (saving), and the plan of edit operations that inserts a fresh copy into a draft (loading).
// Both only read their inputs; the local project store keeps and answers the results.
#include <map>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// The saved scene value: schema_version, scene_id, document, automation_sources,
// external_scenes, external_object_ids, warnings.
DomainResult<Json> save_scene_to_library(const Json& document, std::string_view scene_id);

// The scene instance plan: operations, document, scene_id, id_map, warnings. `scene_bindings`
// is null or an object from external scene id to a scene id of the target.
DomainResult<Json> load_scene_from_library(const Json& saved, const Json& target, const Json& scene_bindings,
                                           support::RandomSource& random = support::OsRandomSource::instance());

// Renews the ids inside one value in place through the map (id keys and id-keyed maps, the
// value of an id-path match, Lua literals of `source`).
void rewrite_ids_through_map(Json& value, const std::map<std::string, std::string>& map, bool in_id_context);

}  // namespace vornakel::domain
