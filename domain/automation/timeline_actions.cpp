/*
 * Hands a gimmick's timeline action to its start or its stop; any type other than "timeline.start"
 * counts as a stop.
 */
#include "domain/automation/timeline_actions.hpp"

#include "domain/automation/timeline.hpp"

namespace vornakel::domain {

DomainResult<void> execute_timeline_action(const ActionContext& context, std::string_view type, const Json& action) {
  if (type == "timeline.start") return timeline_start_action(context.state, context.participant, action, context.now);
  return timeline_stop_action(context.state, action);
}

}  // namespace vornakel::domain
