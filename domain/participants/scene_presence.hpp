#pragma once
// Which scene a participant stands in (an object's scene is read with the object tree).
#include <optional>
#include <string>
#include <string_view>

#include "domain/objects/object_tree.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The record's "scene_id" when it has the key (a non-string means no scene), else the state's
// "active_scene_id".
SceneId participant_scene_id(const Json& state, const Json& record);
// The same, given the state's "active_scene_id" (null when it has none).
SceneId participant_scene_id_with_active(const Json& active_scene_id, const Json& record);
bool participants_in_same_scene(const Json& state, const Json& a, const Json& b);
// True for no scene; else some active participant stands in the scene.
bool participant_is_present_in_scene(const Json& state, const SceneId& scene);
// The scene an action or event works in: its "_scene_id" when it has that key (none unless the
// value is a string), else the acting participant's scene.
SceneId action_scene_id(const Json& state, const Json& actor, const Json& action);

}  // namespace vornakel::domain
