#pragma once
// Who runs a scene's entry when an action activates it: the game handler's runner shows the
// enter actions and nothing else; the engine's charges and times each of them for its run.
#include <cstdint>

#include "domain/automation/actions.hpp"
#include "domain/automation/scene_transitions.hpp"

namespace vornakel::domain {

// For an action the game handler runs itself (the player.teleport command): no budget, no timing.
class GameSceneEntryRunner final : public SceneEntryRunner {
 public:
  DomainResult<void> run_scene_entry(Json& state, const Json& participant, const Json& action, std::int64_t now,
                                     bool secret_release_authorized) override;
};

}  // namespace vornakel::domain
