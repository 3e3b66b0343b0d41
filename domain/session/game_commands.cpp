/*
 * Passes on the matching row's result, refusals included. The refusal made here covers only a type
 * with no row, and its message repeats that type.
 */
#include "domain/session/game_commands.hpp"

#include <string>

#include "domain/session/game_command_table.hpp"

namespace vornakel::domain {

DomainResult<Json> handle_game_command(Json& state, const Json& participant, std::string_view type,
                                       const Json& payload, std::int64_t now) {
  if (auto result = run_game_command_row(state, participant, type, payload, now)) return std::move(*result);
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(type)));
}

}  // namespace vornakel::domain
