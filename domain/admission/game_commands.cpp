/*
 * Refuses a command whose prefix has an owner before the table is asked, then runs the rest
 * through the table.
 */
#include "domain/admission/game_commands.hpp"

#include <string>
#include <string_view>

#include "domain/admission/game_command_table.hpp"
#include "domain/session/prefix_owner.hpp"

namespace vornakel::domain {

DomainResult<Json> handle_game_command(const CommandContext& context, const AdmittedCommand& command) {
  // A handler's own refusal also fills the optional and is returned as it is; only an empty one
  // falls through to UNKNOWN_COMMAND.
  if (prefix_owner(command.type) == PrefixOwner::none)
    if (auto result = run_game_command(context, command)) return std::move(*result);
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(command.type)));
}

}  // namespace vornakel::domain
