#pragma once
// Switching a running session to another scene: the game master's request with its checks
// (transition_scene), the activation with the participants' move and the scene clocks
// (apply_scene_activation), the enter actions of a scene's first entry (run_scene_enter_actions)
// and the "scene.activated" event that the entry raises (build_scene_activated_event).
//
// A request is a scene.activate payload as its rules read it (a command's, or an automation
// action's, which ignores the action's other keys), with the automation run's own wish to leave
// the audio off (SceneActivationRequest). The result of an activation is {"scene_id", "changed",
// "scene_entry"} and, when something changed, "participant_ids": the participants moved, in id
// order.
#include <cstdint>

#include "domain/scenes/activation.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Carries out one enter action (a presentation.show) for the caller of run_scene_enter_actions:
// the engine charges and times it, the game handler only shows it.
class EnterActionExecutor {
 public:
  virtual ~EnterActionExecutor() = default;
  virtual DomainResult<void> execute_enter_action(Json& state, const Json& enter_action) = 0;
};

// A game master's transition to a scene that is visible to them.
DomainResult<Json> transition_scene(Json& state, const Json& participant, const SceneActivationRequest& request,
                                    std::int64_t now,
                                    support::RandomSource& random = support::OsRandomSource::instance());
// The activation itself; the caller has made its own checks. Changes made before a failing
// scene clock stay in the state given: the caller decides whether the state survives.
DomainResult<Json> apply_scene_activation(Json& state, const SceneActivationRequest& request, std::int64_t now,
                                          support::RandomSource& random = support::OsRandomSource::instance());
// Runs the enter actions of the request's scene preset in order; an enter action that is not a
// presentation.show is refused, after the ones before it have run.
DomainResult<void> run_scene_enter_actions(Json& state, const SceneActivationRequest& request,
                                           bool secret_release_authorized, EnterActionExecutor& executor);
// {"type": "scene.activated", "payload": {"scene_id"}, "_scene_id", "_skip_audio"}.
Json build_scene_activated_event(const SceneActivationRequest& request);

}  // namespace vornakel::domain
