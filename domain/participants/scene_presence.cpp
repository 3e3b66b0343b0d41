#include "domain/participants/scene_presence.hpp"

#include <set>

#include "domain/authoring/session_objects.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

SceneId participant_scene_id(const Json& state, const Json& record) {
  if (const Json* scene = support::json_member(record, "scene_id")) {
    if (const std::string* text = support::json_string(*scene)) return *text;
    return std::nullopt;
  }
  if (const std::string* active = string_member(state, "active_scene_id")) return *active;
  return std::nullopt;
}

bool participants_in_same_scene(const Json& state, const Json& a, const Json& b) {
  return participant_scene_id(state, a) == participant_scene_id(state, b);
}

bool participant_is_present_in_scene(const Json& state, const SceneId& scene) {
  if (!scene) return true;
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return false;
  for (const auto& [id, record] : participants.items()) {
    if (participant_exclusion(record) != ParticipantExclusion::active) continue;
    if (participant_scene_id(state, record) == scene) return true;
  }
  return false;
}

namespace {

// An object's own "scene_id" passes when it is absent, not text, or names the scene asked for.
bool scene_matches(const Json& object, const SceneId& scene) {
  const std::string* own = string_member(object, "scene_id");
  return own == nullptr || (scene && *own == *scene);
}

}  // namespace

bool object_belongs_to_scene(const Json& state, std::string_view object_id, const SceneId& scene) {
  std::set<std::string, std::less<>> visited;
  std::string current(object_id);
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json& objects = member_or_null(member_or_null(state, "document"), "objects");
  while (true) {
    visited.insert(current);
    const Json* object = support::json_member(spawned, current);
    if (object == nullptr) object = support::json_member(objects, current);
    if (object == nullptr) return false;
    if (!scene_matches(*object, scene)) return false;
    const std::string* parent = string_member(*object, "parent_id");
    if (parent == nullptr) return true;
    if (visited.contains(*parent)) return false;
    current = *parent;
  }
}

bool object_is_present_in_scene(const Json& state, std::string_view object_id, const SceneId& scene) {
  if (object_is_item(state, object_id)) return false;
  std::set<std::string, std::less<>> visited;
  std::string current(object_id);
  while (true) {
    if (!visited.insert(current).second) return false;
    if (object_is_item(state, current)) return false;
    auto object = resolve_effective_object(state, current);
    if (!object) return false;
    const std::string* character_id =
        string_member(member_or_null(member_or_null(*object, "components"), "character_entity"), "character_id");
    if (character_id != nullptr) {
      const Json& character = member_or_null(member_or_null(state, "characters"), *character_id);
      if (!character.is_object() || member_is_true(character, "stowed")) return false;
    }
    if (!scene_matches(*object, scene)) return false;
    const std::string* parent = string_member(*object, "parent_id");
    if (parent == nullptr) return true;
    current = *parent;
  }
}

}  // namespace vornakel::domain
