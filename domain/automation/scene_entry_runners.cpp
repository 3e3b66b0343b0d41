/*
 * Runs the enter actions of a scene as presentations, in two variants that share
 * run_scene_enter_actions for the order and the checks. Each runner builds a short-lived executor
 * holding the participant and the time, and the shared function calls it back once per action. The
 * game variant goes straight to the presentation, while the engine variant first charges the run's
 * budget and then records how long the action took.
 */
#include "domain/automation/scene_entry_runners.hpp"

#include "domain/automation/playback.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

class GameEnterActionExecutor final : public EnterActionExecutor {
 public:
  // Keeps a reference to the participant, which must outlive the executor; run_scene_entry
  // guarantees this by using it only within its own call.
  GameEnterActionExecutor(const Json& participant, std::int64_t now) : participant_(participant), now_(now) {}
  DomainResult<void> execute_enter_action(Json& state, const Json& enter_action) override {
    return show_presentation_from_action(state, participant_, enter_action, now_);
  }

 private:
  const Json& participant_;
  std::int64_t now_;
};

}  // namespace

DomainResult<void> GameSceneEntryRunner::run_scene_entry(Json& state, const Json& participant,
                                                         const SceneActivationRequest& request, std::int64_t now,
                                                         bool secret_release_authorized) {
  GameEnterActionExecutor executor(participant, now);
  return run_scene_enter_actions(state, request, secret_release_authorized, executor);
}

DomainResult<void> EngineEnterActionExecutor::execute_enter_action(Json& state, const Json& enter_action) {
  // A refused charge ends here: the action is neither shown nor timed, and the error is reworded
  // for the participant.
  if (auto charged = automation::charge_budget(budget_, automation::AutomationCharge::execute_action); !charged)
    return std::unexpected(automation_error_for_viewer(participant_, charged.error(), true));
  const auto started = std::chrono::steady_clock::now();
  auto shown = show_presentation_from_action(state, participant_, enter_action, now_);
  const std::string* type = string_member(enter_action, "type");
  // The result is held in `shown` until the time is recorded, so a failed action is measured too.
  record_action_wall_time(diagnostics_, type != nullptr ? *type : "unknown", automation_time_since(started));
  return shown;
}

DomainResult<void> EngineSceneEntryRunner::run_scene_entry(Json& state, const Json& participant,
                                                           const SceneActivationRequest& request, std::int64_t now,
                                                           bool secret_release_authorized) {
  // The budget and diagnostics belong to the run, so charges add up over all enter actions of the
  // scene.
  EngineEnterActionExecutor executor(budget_, participant, now, diagnostics_);
  return run_scene_enter_actions(state, request, secret_release_authorized, executor);
}

}  // namespace vornakel::domain
