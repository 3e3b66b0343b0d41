#pragma once
// The timeline actions of gimmicks: starting and stopping a timeline run.
#include <string_view>

#include "domain/automation/actions.hpp"

namespace vornakel::domain {

DomainResult<void> execute_timeline_action(const ActionContext& context, std::string_view type, const Json& action);

}  // namespace vornakel::domain
