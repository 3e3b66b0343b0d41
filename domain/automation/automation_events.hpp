#pragma once
// What the session domain asks of the gimmick engine: running the gimmicks an event triggers, and
// activating a scene with its entry gimmicks.
#include <cstdint>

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
// A participant's scene change (transition_scene); on the scene's first entry its enter actions
// are shown and its "scene.activated" gimmicks run. Answers the activation result.
DomainResult<Json> activate_scene_with_entry_automations(Json& state, const Json& actor, const Json& request,
                                                         const AutomationRunContext& context);

}  // namespace vornakel::domain
