#include "domain/admission/game_commands.hpp"

#include <string>
#include <string_view>

#include "domain/admission/game_command_table.hpp"

namespace vornakel::domain {

namespace {

bool owned_by_prefix(std::string_view type) {
  return (type.size() > 4 && (type.starts_with("item.") || type.starts_with("edit."))) ||
         (type.size() > 5 && type.starts_with("lease.")) || type.starts_with("chat.") || type.starts_with("dice.") ||
         (type.size() > 7 && type.starts_with("channel."));
}

}  // namespace

DomainResult<Json> handle_game_command(const CommandContext& context, const AdmittedCommand& command) {
  if (!owned_by_prefix(command.type))
    if (auto result = run_game_command(context, command)) return std::move(*result);
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(command.type)));
}

}  // namespace vornakel::domain
