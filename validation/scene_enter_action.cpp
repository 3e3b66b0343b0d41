/*
 * Hands a JSON action to the protocol's record reader in buffered mode and reduces a failure to
 * its message text.
 */
#include "validation/scene_enter_action.hpp"

#include "protocol/commands/tagged_values.hpp"

namespace vornakel::validation {

Result<SceneEnterAction, std::string> scene_enter_action_from_value(const Json& value) {
  auto read = protocol::read_scene_enter_action(value, protocol::TreeMode::buffered);
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

}  // namespace vornakel::validation
