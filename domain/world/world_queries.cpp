/*
 * Confirms pending teleports and reads or writes a scene's audio, working directly on the
 * session's JSON state. A teleport waits in the participant's record until a confirmation with the
 * same event id moves the body and removes the entry. Reading and writing audio choose between the
 * session and the scene's own entry by one shared test, so the two must keep using it together.
 */
#include "domain/world/world_queries.hpp"

#include "domain/world/session_objects.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

std::set<std::string, std::less<>> collect_object_descendants(const Json& document, std::string_view object_id) {
  return ObjectParentIndex(document).subtree(object_id);
}

DomainResult<Json> check_teleport_ready(Json& state, const Json& participant,
                                        const PayloadReading<protocol::TeleportReady>& payload) {
  const std::string id = *TRY(require_string_field(participant, "id"));
  Json* record = existing_entry_for_write(state, "participants", id);
  const Json& pending = record == nullptr ? member_or_null(Json(), "") : member_or_null(*record, "pending_teleport");
  const std::string* expected = string_member(pending, "event_id");
  // A missing participant, no pending teleport and a different event id all give the same error.
  // With "e2" pending, a late confirmation of "e1" is refused.
  if (record == nullptr || expected == nullptr || !payload.holds<&protocol::TeleportReady::event_id>() || *expected != payload.record.event_id)
    return std::unexpected(domain_error("FORBIDDEN", "移動要求が失効しています"));
  // A copy, since pending refers into the record that the next lines add members to and erase
  // from.
  const Json target = pending;
  (*record)["body_position"] = member_or_null(target, "position");
  // Without an array here the body keeps the rotation it had.
  if (const Json& rotation = member_or_null(target, "rotation"); rotation.is_array()) (*record)["body_rotation"] = rotation;
  // Once this is gone, the same event id cannot be confirmed a second time.
  record->erase("pending_teleport");
  return Json{{"ready", true}};
}

namespace {

bool is_session_audio(const Json& state, const SceneId& scene) {
  const std::string* active = string_member(state, "active_scene_id");
  return active != nullptr ? scene && *scene == *active : !scene;
}

}  // namespace

Json scene_audio_state(const Json& state, const SceneId& scene) {
  if (is_session_audio(state, scene)) return member_or_null(state, "audio");
  return member_or_null(member_or_null(member_or_null(state, "scene_states"), scene.value_or("")), "audio");
}

void set_scene_audio_state(Json& state, const SceneId& scene, Json audio) {
  if (is_session_audio(state, scene)) {
    assign_entries_for_write(state, "audio", std::move(audio));
    return;
  }
  Json* scenes = entry_for_write(state, "scene_states", scene.value_or(""));
  Json* entry = scenes == nullptr ? nullptr : object_member_for_write(*scenes, scene.value_or(""));
  // When either lookup gives null, the audio is dropped and the caller is not told.
  if (entry != nullptr) (*entry)["audio"] = std::move(audio);
}

}  // namespace vornakel::domain
