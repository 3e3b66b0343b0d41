#pragma once
// Carrying out one gimmick action against the session state. An action is run in its JSON form,
// key by key, so the internal keys the engine and the timeline driver add to it (all beginning with
// an underscore) travel with it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/world/world_queries.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/activation.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Event records an action raised, in order; the engine dispatches them as triggers.
using ActionEvents = std::vector<Json>;

// Runs the entry of a scene an action activated; the engine and the game handler each give their own.
class SceneEntryRunner {
 public:
  virtual ~SceneEntryRunner() = default;
  virtual DomainResult<void> run_scene_entry(Json& state, const Json& participant,
                                             const SceneActivationRequest& request, std::int64_t now,
                                             bool secret_release_authorized) = 0;
};

// What one action's handler works with. `events` is the call's event list: handlers append the
// records they raise.
struct ActionContext {
  Json& state;
  const Json& participant;
  std::int64_t now;
  SceneEntryRunner& runner;
  // The action's "_scene_id" when present (no scene for a non-string), else the participant's scene.
  SceneId action_scene;
  // The action's "scene_id" when a string; else the action scene under "_manual_scene_scope"; else none.
  SceneId target_scene;
  ActionEvents& events;
};

// Changes made before a failure are not undone here: whether the state of a failed action
// survives is the caller's decision.
DomainResult<ActionEvents> execute_automation_action(Json& state, const Json& participant, const Json& action,
                                                     std::int64_t now, SceneEntryRunner& runner);

}  // namespace vornakel::domain
