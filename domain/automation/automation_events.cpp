#include "domain/automation/automation_events.hpp"

#include "domain/automation/scene_entry_runners.hpp"
#include "domain/automation/scene_transitions.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Running a gimmick is the engine's work; until it runs here, an event that would start one is
// refused rather than acknowledged as if its gimmicks had run.
DomainError engine_not_available() {
  return domain_error("AUTOMATION_ERROR", "未対応コマンド: automation");
}

}  // namespace

bool event_triggers_automation(const Json& state, const Json& event) {
  const std::string* type = string_member(event, "type");
  const Json& automations = member_or_null(member_or_null(state, "document"), "automations");
  if (type == nullptr || !automations.is_object()) return false;
  for (const auto& [id, automation] : automations.items()) {
    if (!automation.is_object() || member_is_false(automation, "enabled")) continue;
    if (member_equals_text(member_or_null(automation, "trigger"), "type", *type)) return true;
  }
  return false;
}

DomainResult<void> dispatch_automation_event(Json& state, const Json& actor, const Json& event,
                                             const AutomationRunContext& context) {
  return run_automations_for_event(state, actor, event, context);
}

DomainResult<void> run_automations_for_event(Json& state, const Json& actor, const Json& event,
                                             const AutomationRunContext& context) {
  (void)actor, (void)context;
  if (event_triggers_automation(state, event)) return std::unexpected(engine_not_available());
  return {};
}

DomainResult<Json> activate_scene_with_entry_automations(Json& state, const Json& actor, const Json& request,
                                                         const AutomationRunContext& context) {
  Json activation = TRY(transition_scene(state, actor, request, context.now));
  if (!member_is_true(activation, "scene_entry")) return activation;
  GameSceneEntryRunner runner;
  TRY(runner.run_scene_entry(state, actor, request, context.now, participant_is_gm(actor)));
  TRY(run_automations_for_event(state, actor, build_scene_activated_event(request), context));
  return activation;
}

}  // namespace vornakel::domain
