#include "domain/automation/manual_automation.hpp"

#include <string>
#include <utility>

#include "domain/automation/automation_execution.hpp"
#include "domain/automation/session_clocks.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/manual_controls.hpp"
#include "domain/scenes/scene_runtime.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

// The gimmick to run and its scene, or the refusal of the first check that fails.
DomainResult<ManualControl> runnable_gimmick(const Json& state, const Json& actor, const protocol::AutomationRun& payload) {
  const std::string& id = payload.automation_id;
  const Json& entry = member_or_null(member_or_null(member_or_null(state, "document"), "automations"), id);
  std::optional<ManualControl> control = manual_control_visible(state, entry, actor, id);
  if (!control) return std::unexpected(domain_error("FORBIDDEN", "この手動の仕掛けを実行できません"));
  if (member_is_false(entry, "enabled")) return std::unexpected(domain_error("FORBIDDEN", "この仕掛けは無効です"));
  if (member_is_true(entry, "confirm_before_run") && !payload.confirmed.value_or(false))
    return std::unexpected(domain_error("CONFIRMATION_REQUIRED", "実行内容を確認してください"));
  if (control->scene_id.empty()) return std::unexpected(domain_error("INVALID_COMMAND", "scene_idが必要です"));
  return *control;
}

// The run works on the state in place and stands only when the requested gimmick ran and the
// scene it ran in could follow; otherwise the state is put back. Gimmicks never write the
// document or the receipts. The run's diagnostics entry is appended once the run stands, outside
// the work that could put it back (and so keeps nothing of what a full log lets go).
DomainResult<AutomationRunOutcome> run_requested_gimmick(Json& state, const Json& actor, Json event,
                                                         const ManualControl& control, std::int64_t now) {
  PendingAutomationDiagnostics pending;
  AutomationRunOutcome outcome;
  {
    StateRollback work(state, true, true, StateRollback::Compared::nothing);
    if (!ensure_scene_states(state, control.scene_id, now))
      return std::unexpected(domain_error("INVALID_COMMAND", "scene_idが必要です"));
    outcome = TRY(run_automations_for_event(state, actor, std::move(event), now, control.automation_id, true, pending));
    if (!outcome.requested_automation_ran) return outcome;
    if (!participant_is_present_in_scene(state, control.scene_id)) {
      Json* scenes = entry_for_write(state, "scene_states", control.scene_id);
      Json* scene = scenes == nullptr ? nullptr : object_member_for_write(*scenes, control.scene_id);
      if (scene == nullptr) return std::unexpected(domain_error("INVALID_STATE", "セッションの状態が不正です"));
      (*scene)["running"] = true;
    }
    TRY(sync_scene_clocks_to_presence(state, now));
    work.settle();
  }
  record_pending_automation_diagnostics(state, pending, now);
  return outcome;
}

}  // namespace

DomainResult<Json> run_manual_automation(Json& state, const Json& actor, const Json& payload, std::int64_t now) {
  return run_manual_automation(state, actor, read_payload<protocol::AutomationRun>(payload), now);
}

DomainResult<Json> run_manual_automation(Json& state, const Json& actor,
                                         const PayloadReading<protocol::AutomationRun>& reading, std::int64_t now) {
  TRY(require_gm(actor));
  const ManualControl control = TRY(runnable_gimmick(state, actor, *TRY(reading.checked())));
  using support::JsonObjectBuilder;
  Json event =
      JsonObjectBuilder()
          .add("type", "manual.triggered")
          .add("_scene_id", control.scene_id)
          .add("payload", JsonObjectBuilder()
                              .add("automation_id", control.automation_id)
                              .add("participant_id", member_or_null(actor, "id"))
                              .take())
          .add("audience", JsonObjectBuilder().add("scope", "all").take())
          .take();

  const AutomationRunOutcome outcome = TRY(run_requested_gimmick(state, actor, std::move(event), control, now));
  append_audit_record(
      state, actor, "automation.run",
      JsonObjectBuilder().add("automation_id", control.automation_id).add("action_count", outcome.actions_executed).take(),
      now, support::OsRandomSource::instance());
  return JsonObjectBuilder()
      .add("automation_id", control.automation_id)
      .add("status", outcome.requested_automation_ran ? "executed" : "condition_not_met")
      .add("action_count", outcome.actions_executed)
      .take();
}

}  // namespace vornakel::domain
