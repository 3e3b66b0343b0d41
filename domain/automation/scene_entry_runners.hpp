#pragma once
// Who runs a scene's entry when an action activates it: the game handler's runner shows the
// enter actions and nothing else; the engine's charges and times each of them for its run.
#include <cstdint>

#include "automation/automation_budget.hpp"
#include "domain/automation/actions.hpp"
#include "domain/automation/automation_diagnostics.hpp"
#include "domain/automation/scene_transitions.hpp"

namespace vornakel::domain {

// For an action the game handler runs itself (the player.teleport command): no budget, no timing.
class GameSceneEntryRunner final : public SceneEntryRunner {
 public:
  DomainResult<void> run_scene_entry(Json& state, const Json& participant, const SceneActivationRequest& request,
                                     std::int64_t now, bool secret_release_authorized) override;
};

// Charges each enter action to the run's budget and times it for the run's diagnostics, whether
// it succeeds or not.
class EngineEnterActionExecutor final : public EnterActionExecutor {
 public:
  EngineEnterActionExecutor(automation::AutomationBudget& budget, const Json& participant, std::int64_t now,
                            AutomationRunDiagnostics& diagnostics)
      : budget_(budget), participant_(participant), now_(now), diagnostics_(diagnostics) {}
  DomainResult<void> execute_enter_action(Json& state, const Json& enter_action) override;

 private:
  automation::AutomationBudget& budget_;
  const Json& participant_;
  std::int64_t now_;
  AutomationRunDiagnostics& diagnostics_;
};

class EngineSceneEntryRunner final : public SceneEntryRunner {
 public:
  EngineSceneEntryRunner(automation::AutomationBudget& budget, AutomationRunDiagnostics& diagnostics)
      : budget_(budget), diagnostics_(diagnostics) {}
  DomainResult<void> run_scene_entry(Json& state, const Json& participant, const SceneActivationRequest& request,
                                     std::int64_t now, bool secret_release_authorized) override;

 private:
  automation::AutomationBudget& budget_;
  AutomationRunDiagnostics& diagnostics_;
};

}  // namespace vornakel::domain
