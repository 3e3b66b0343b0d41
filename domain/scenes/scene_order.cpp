/*
 * Derives the scene order from the presets and keeps a document's stored first scene in step with
 * it. Documents are compared by the first scene worked out from each, not by their stored
 * `initial_scene_id`.
 */
#include "domain/scenes/scene_order.hpp"

#include <algorithm>

#include "domain/world/session_objects.hpp"
#include "domain/scenes/scene_and_step_order.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

std::vector<std::string> scene_ids_in_order(const Json& scene_presets) {
  std::vector<SceneEntry> entries;
  // Presets that are not an object give an empty list. The entries only point into
  // `scene_presets`; the ids are copied out before returning.
  if (scene_presets.is_object())
    for (const auto& [id, preset] : scene_presets.get_ref<const Json::object_t&>()) entries.emplace_back(id, &preset);
  sort_scenes_by_order(entries);
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const SceneEntry& entry : entries) ids.emplace_back(entry.first);
  return ids;
}

void sync_initial_scene_id(Json& document) {
  // A document without the key is left without it.
  if (!document.is_object() || !document.contains("initial_scene_id")) return;
  const std::optional<std::string> first = first_scene_id_by_order(document);
  document["initial_scene_id"] = first ? Json(*first) : Json(nullptr);
}

bool first_scene_differs(const Json& before, const Json& after) {
  return first_scene_id_by_order(before) != first_scene_id_by_order(after);
}

}  // namespace vornakel::domain
