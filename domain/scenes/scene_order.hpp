#pragma once
// The initial-scene rule of world documents: the document's `initial_scene_id`, when it has the
// key, names the first scene by order (null without scenes).
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

// The ids of a `scene_presets` map in scene order.
std::vector<std::string> scene_ids_in_order(const Json& scene_presets);
void sync_initial_scene_id(Json& document);
// Whether the first scene by order differs between two documents (one present and the other not
// counts as different).
bool first_scene_differs(const Json& before, const Json& after);

}  // namespace vornakel::domain
