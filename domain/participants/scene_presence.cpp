/*
 * Answers where a participant stands by one rule: a record's own "scene_id" key decides whenever
 * it is there, and the session's active scene counts only when the key is missing. The same-scene
 * test and the fallback for actions go through that rule, while the presence check repeats it
 * inline, so a change to the rule has to be made in both places.
 */
#include "domain/participants/scene_presence.hpp"

#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

SceneId participant_scene_id(const Json& state, const Json& record) {
  return participant_scene_id_with_active(member_or_null(state, "active_scene_id"), record);
}

SceneId participant_scene_id_with_active(const Json& active_scene_id, const Json& record) {
  if (const Json* scene = support::json_member(record, "scene_id")) {
    if (const std::string* text = support::json_string(*scene)) return *text;
    // With the active scene "hall", a record holding {"scene_id": null} is in no scene, while a
    // record without the key is in "hall".
    return std::nullopt;
  }
  if (const std::string* active = support::json_string(active_scene_id)) return *active;
  return std::nullopt;
}

bool participants_in_same_scene(const Json& state, const Json& a, const Json& b) {
  // Two participants without a scene count as being together, since two empty values compare
  // equal.
  return participant_scene_id(state, a) == participant_scene_id(state, b);
}

bool participant_is_present_in_scene(const Json& state, const SceneId& scene) {
  if (!scene) return true;
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return false;
  // Each participant's scene is compared where it stands (its own, else the active one).
  const std::string* active = support::json_string(member_or_null(state, "active_scene_id"));
  for (const auto& [id, record] : participants.items()) {
    if (participant_exclusion(record) != ParticipantExclusion::active) continue;
    const Json* own = support::json_member(record, "scene_id");
    const std::string* in = own != nullptr ? support::json_string(*own) : active;
    if (in != nullptr && *in == *scene) return true;
  }
  return false;
}

SceneId action_scene_id(const Json& state, const Json& actor, const Json& action) {
  if (action.is_object() && action.contains("_scene_id")) {
    const std::string* scene = string_member(action, "_scene_id");
    return scene != nullptr ? SceneId(*scene) : SceneId();
  }
  return participant_scene_id(state, actor);
}

}  // namespace vornakel::domain
