#pragma once
// What the session domain asks of the gimmick engine: running the gimmicks an event triggers, and
// activating a scene with its entry gimmicks.
#include <cstdint>
#include <functional>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The engine's context of a run: the time it runs at.
struct AutomationRunContext {
  std::int64_t now = 0;
};

// Gimmicks of the document whose trigger the event names (enabled ones; "enabled": false only
// turns one off).
bool event_triggers_automation(const Json& state, const Json& event);

DomainResult<void> dispatch_automation_event(Json& state, const Json& actor, const Json& event,
                                             const AutomationRunContext& context);
DomainResult<void> run_automations_for_event(Json& state, const Json& actor, const Json& event,
                                             const AutomationRunContext& context);
// One action of a timeline step for the run's starter; the hook runs once the action succeeded,
// before the gimmicks of the events it raised. 1 when the step only set or increased a
// variable, else 2.
DomainResult<std::uint8_t> run_timeline_step_action(Json& state, const Json& actor, const Json& action,
                                                    std::int64_t now, const std::function<void(Json&)>& step_hook);
DomainResult<void> activate_scene_with_entry_automations(Json& state, const Json& actor, const Json& request,
                                                         const AutomationRunContext& context);

}  // namespace vornakel::domain
