#pragma once
// Which scene a participant or an object stands in.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

using SceneId = std::optional<std::string>;  // nullopt: no scene

// The record's "scene_id" when it has the key (a non-string means no scene), else the state's
// "active_scene_id".
SceneId participant_scene_id(const Json& state, const Json& record);
bool participants_in_same_scene(const Json& state, const Json& a, const Json& b);
// True for no scene; else some active participant stands in the scene.
bool participant_is_present_in_scene(const Json& state, const SceneId& scene);
bool object_belongs_to_scene(const Json& state, std::string_view object_id, const SceneId& scene);
bool object_is_present_in_scene(const Json& state, std::string_view object_id, const SceneId& scene);

}  // namespace vornakel::domain
