#pragma once
// Switching a running session to another scene: the activation, the permission checks of a
// transition a participant asks for, the scene's enter actions and the "scene.activated" event.
#include <cstdint>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Carries out one enter action of a scene preset; the caller of run_scene_enter_actions gives it.
class EnterActionExecutor {
 public:
  virtual ~EnterActionExecutor() = default;
  virtual DomainResult<void> execute_enter_action(Json& state, const Json& enter_action) = 0;
};

// GM check and the scene's availability to the participant, then the activation.
DomainResult<Json> transition_scene(Json& state, const Json& participant, const Json& request, std::int64_t now);
// {"scene_id", "changed", "scene_entry", "participant_ids"}.
DomainResult<Json> apply_scene_activation(Json& state, const Json& request, std::int64_t now);
DomainResult<void> run_scene_enter_actions(Json& state, const Json& request, bool secret_release_authorized,
                                           EnterActionExecutor& executor);
Json build_scene_activated_event(const Json& request);

}  // namespace vornakel::domain
