#pragma once
// The game command handler: every session command that no prefix owner takes.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Runs the row of the game command table that the type names; any other type is refused with
// UNKNOWN_COMMAND
// "未対応コマンド: " + type.
DomainResult<Json> handle_game_command(Json& state, const Json& participant, std::string_view type,
                                       const Json& payload, std::int64_t now);

}  // namespace vornakel::domain
