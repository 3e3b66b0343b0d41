#include "domain/automation/playback_actions.hpp"

#include <string>

namespace vornakel::domain {

DomainResult<void> execute_playback_action(const ActionContext& context, std::string_view type, const Json& action) {
  (void)context, (void)action;
  return std::unexpected(domain_error("UNSUPPORTED_ACTION", "未対応Action: " + std::string(type)));
}

}  // namespace vornakel::domain
