#pragma once
// The object actions of gimmicks and player.teleport.
#include <string_view>

#include "domain/automation/actions.hpp"

namespace vornakel::domain {

DomainResult<void> execute_object_action(const ActionContext& context, std::string_view type, const Json& action);

}  // namespace vornakel::domain
