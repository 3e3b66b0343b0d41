#pragma once
// The game command handler: every session command that no prefix owner takes.
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Runs the game command that the type names; any other type is refused with UNKNOWN_COMMAND
// "未対応コマンド: " + type.
DomainResult<Json> handle_game_command(const CommandContext& context, const AdmittedCommand& command);

}  // namespace vornakel::domain
