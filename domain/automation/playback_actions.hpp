#pragma once
// The audio, effect, animation and presentation actions of gimmicks.
#include <string_view>

#include "domain/automation/actions.hpp"

namespace vornakel::domain {

DomainResult<void> execute_playback_action(const ActionContext& context, std::string_view type, const Json& action);

}  // namespace vornakel::domain
