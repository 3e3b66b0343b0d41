/*
 * Moves a session to another scene in separate stages that the caller strings together. The
 * activation decides who moves, each moved participant is then detached from the old scene and
 * entered into the new one, and the scene clocks follow the new presence last. Enter actions and
 * the activation event are not triggered by the activation itself, so a caller must ask for them.
 */
#include "domain/automation/scene_transitions.hpp"

#include <string>
#include <utility>
#include <variant>

#include "domain/automation/session_clocks.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/scenes/activation.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

DomainResult<Json> transition_scene(Json& state, const Json& participant, const SceneActivationRequest& request,
                                    std::int64_t now, support::RandomSource& random) {
  if (!participant_is_gm(participant)) return std::unexpected(domain_error("FORBIDDEN", "GM権限が必要です"));
  // The scene id may be read from the record only after this check has passed.
  TRY(request.payload.check_through<&protocol::SceneActivate::scene_id>());
  const std::string& scene_id = request.payload.record.scene_id;
  const Json& preset = member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene_id);
  if (!resource_visible_to_participant(state, "scene", scene_id, preset, participant))
    return std::unexpected(domain_error("FORBIDDEN", "このシーンを利用できません"));
  return apply_scene_activation(state, request, now, random);
}

DomainResult<Json> apply_scene_activation(Json& state, const SceneActivationRequest& request, std::int64_t now,
                                          support::RandomSource& random) {
  SceneActivationOutcome outcome = TRY(activate_scene(state, request, now, random));
  // An activation that changes nothing ends here with its finished result: nobody is moved and no
  // clock is touched.
  if (Json* unchanged = std::get_if<Json>(&outcome)) return std::move(*unchanged);
  SceneActivation& activation = std::get<SceneActivation>(outcome);
  for (const std::string& id : activation.moved) {  // a std::set: id order
    // Possessions and performance cues are released before the new presence is entered, while the
    // participant still counts in the scene being left.
    release_possession_and_return(state, id, random);
    remove_performance_cue_recipient(state, id);
    enter_scene_presence(state, id, activation, random);
  }
  // `activation` is moved from here, so this has to follow the loop, which still reads it.
  Json result = stash_scene_on_activation(state, std::move(activation));
  // Clocks start and stop by who is present, so they can be synced only after everyone has moved.
  TRY(sync_scene_clocks_to_presence(state, now));
  return result;
}

DomainResult<void> run_scene_enter_actions(Json& state, const SceneActivationRequest& request,
                                           bool secret_release_authorized, EnterActionExecutor& executor) {
  TRY(request.payload.check_through<&protocol::SceneActivate::scene_id>());
  const std::string& scene_id = request.payload.record.scene_id;
  // Taken as a copy because the executor writes to the state the list comes from. A missing preset
  // or list gives null, which counts as nothing to run.
  const Json enter_actions = member_or_null(
      member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene_id), "enter_actions");
  if (!enter_actions.is_array()) return {};
  const bool skip_audio = request.skip_audio();
  // Each action is a copy, so the marks set below do not reach the stored preset.
  for (Json action : enter_actions) {
    if (!member_equals_text(action, "type", "presentation.show"))
      return std::unexpected(domain_error("FORBIDDEN", "シーン開始には提示Actionを指定してください"));
    action["_skip_audio"] = skip_audio;
    // Overwrites whatever the preset itself holds under this key: only the caller's decision can
    // release a secret cut-in.
    action["_secret_release_authorized"] = secret_release_authorized;
    action["_scene_id"] = scene_id;
    TRY(executor.execute_enter_action(state, action));
  }
  return {};
}

Json build_scene_activated_event(const SceneActivationRequest& request) {
  // The event belongs to the scene being activated, whatever scene the request itself ran in
  // (null only for a request that names none, which no activation lets through).
  const Json scene_id = request.payload.holds<&protocol::SceneActivate::scene_id>() ? Json(request.payload.record.scene_id) : Json();
  return Json{{"type", "scene.activated"},
              {"payload", Json{{"scene_id", scene_id}}},
              {"_scene_id", scene_id},
              {"_skip_audio", request.skip_audio()}};
}

}  // namespace vornakel::domain
