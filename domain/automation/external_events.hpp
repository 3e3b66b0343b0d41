#pragma once
// Events the host observes itself (an avatar entering or leaving a trigger area), admitted once
// per event id with a receipt in "external_events".
#include <string>
#include <string_view>
#include <variant>

#include "domain/automation/automation_execution.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Gives {"event_id", "state_revision"}; a redelivery gets the stored acknowledgement.
DomainResult<Json> admit_external_event(Json& state, std::string_view identity_id, const Json& event,
                                        const AutomationRunContext& context, support::RandomSource& random);

// One step a chat command hands to the gimmick engine: an event, or a scene to activate.
struct SceneActivationStep {
  std::string scene_id;
};
using ChatAutomationStep = std::variant<Json, SceneActivationStep>;
// A scene step gives the activation's result (the chat line's answer); an event gives null.
DomainResult<Json> chat_event_automation_step(Json& state, const Json& actor, const AutomationRunContext& context,
                                              const ChatAutomationStep& step);

}  // namespace vornakel::domain
