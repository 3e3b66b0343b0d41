#pragma once
// The gimmick run: everything one event causes in a session. A first-in first-out queue of
// events; for each, the triggered gimmicks are selected and evaluated, their actions run, and the
// events those raise are queued one chain level deeper, all charged to one budget. A failed run
// reaches the caller as one error shaped for the acting participant.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "automation/automation_budget.hpp"
#include "domain/automation/automation_diagnostics.hpp"
#include "domain/scenes/activation.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/payload_rules.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The time a run happens at, as the callers of dispatch_automation_event give it.
struct AutomationRunContext {
  std::int64_t now = 0;
};

struct AutomationRunOptions {
  std::optional<std::string> automation_id;
  std::optional<std::string> source_message_id;
  std::optional<std::string> diagnostic_source_message_id;
  bool manual_scene_scope = false;
  bool secret_release_authorized = false;
  bool skip_audio = false;
};

struct AutomationRunOutcome {
  std::uint64_t actions_executed = 0;
  bool requested_automation_ran = false;
};

AutomationRunOptions automation_run_options_for_event(const Json& actor, const Json& event,
                                                      const std::optional<std::string>& automation_id,
                                                      bool manual_scene_scope);

DomainResult<AutomationRunOutcome> execute_automation_chain(Json& state, const Json& actor, const Json& event,
                                                            std::uint64_t start_depth, std::int64_t now,
                                                            const AutomationRunOptions& options,
                                                            automation::AutomationBudget& budget,
                                                            AutomationRunDiagnostics& diagnostics);

// A fresh budget and diagnostics record; the diagnostics entry is written on success only.
DomainResult<AutomationRunOutcome> run_automations_for_event(Json& state, const Json& actor, const Json& event,
                                                             std::int64_t now,
                                                             const std::optional<std::string>& automation_id = {},
                                                             bool manual_scene_scope = false);
// The same with an event the caller hands over, which the run then marks in place.
DomainResult<AutomationRunOutcome> run_automations_for_event(Json& state, const Json& actor, Json&& event,
                                                             std::int64_t now,
                                                             const std::optional<std::string>& automation_id = {},
                                                             bool manual_scene_scope = false);
// What a run leaves for its diagnostics entry, which its caller appends once what the run wrote
// stands (record_pending_automation_diagnostics), or never.
struct PendingAutomationDiagnostics {
  AutomationRunDiagnostics diagnostics;
  automation::AutomationBudget budget;
  Json event;
  std::optional<std::string> source_message_id;
};
// The same, leaving the diagnostics entry in `pending`.
DomainResult<AutomationRunOutcome> run_automations_for_event(Json& state, const Json& actor, Json&& event,
                                                             std::int64_t now,
                                                             const std::optional<std::string>& automation_id,
                                                             bool manual_scene_scope,
                                                             PendingAutomationDiagnostics& pending);
void record_pending_automation_diagnostics(Json& state, const PendingAutomationDiagnostics& pending, std::int64_t now);
// For events the session raises on its own (timers, finished playback, dice results): the run
// works on a copy that replaces the state when it succeeds; a failed run leaves only its entry
// in "automation_logs".
void run_automations_or_log(Json& state, const Json& actor, const Json& event, std::int64_t now);
DomainResult<void> dispatch_automation_event(Json& state, const Json& actor, const Json& event,
                                             const AutomationRunContext& context);
// A scene change a participant asked for, then the gimmicks of its scene entry; the activation result.
DomainResult<Json> activate_scene_with_entry_automations(Json& state, const Json& actor,
                                                         const PayloadReading<protocol::SceneActivate>& payload,
                                                         std::int64_t now);
VORNAKEL_COMMAND_HANDLER(scene_activate, activate_scene_with_entry_automations)

// Called once with the state after the step's action succeeded, before any follow-up run.
using TimelineStepHook = std::function<void(Json& state)>;
// One action of a timeline step, then the gimmicks of the events it raises; the change level:
// 1 when the step only set a variable and no follow-up gimmick ran an action, else 2.
DomainResult<int> run_timeline_step_action(Json& state, const Json& actor, const Json& action, std::int64_t now,
                                           const TimelineStepHook& step_hook);

}  // namespace vornakel::domain
