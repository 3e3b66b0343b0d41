/*
 * Decides whether an event would start a gimmick and refuses it with AUTOMATION_ERROR if so; an
 * event that starts none succeeds and leaves the state untouched. Activating a scene is refused in
 * every case. A timeline step does run its action, then the hook, and then puts the event it
 * emitted through the same test.
 */
#include "domain/automation/automation_events.hpp"

#include "domain/automation/automation_actions.hpp"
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
  // An event without a text type, or a document without an automations object, matches nothing, so
  // the run built on this answer succeeds.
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

DomainResult<std::uint8_t> run_timeline_step_action(Json& state, const Json& actor, const Json& action,
                                                    std::int64_t now, const std::function<void(Json&)>& step_hook) {
  const bool emits = member_equals_text(action, "type", "event.emit");
  std::optional<Json> raised;
  if (emits) {
    const std::string* type = string_member(member_or_null(action, "event"), "type");
    // Only types under "custom." may be emitted: "custom.bell" passes, while "scene.activated" is
    // refused before the hook runs.
    if (type == nullptr || type->size() < 7 || !type->starts_with("custom."))
      return std::unexpected(domain_error("FORBIDDEN", "組込みイベントを発行できません"));
    raised = action["event"];
  } else {
    TRY(execute_automation_action(state, actor, action, now));
  }
  step_hook(state);
  std::uint8_t level =
      member_equals_text(action, "type", "state.set") || member_equals_text(action, "type", "state.increment") ? 1 : 2;
  // The action's scene replaces one the event names itself, and becomes null when the action has
  // none.
  if (raised) {
    (*raised)["_scene_id"] = member_or_null(action, "_scene_id");
    // Either side can silence the event: false on the action and true on the event give true. A
    // value that is not a boolean counts as false.
    const Json& own_skip = member_or_null(*raised, "_skip_audio");
    (*raised)["_skip_audio"] = member_is_true(action, "_skip_audio") || (own_skip.is_boolean() && own_skip.get<bool>());
    if (event_triggers_automation(state, *raised)) level = 2;
    TRY(run_automations_for_event(state, actor, *raised, AutomationRunContext{now}));
  }
  return level;
}

DomainResult<void> activate_scene_with_entry_automations(Json& state, const Json& actor, const Json& request,
                                                         const AutomationRunContext& context) {
  (void)state, (void)actor, (void)request, (void)context;
  return std::unexpected(engine_not_available());
}

}  // namespace vornakel::domain
