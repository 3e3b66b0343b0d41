#pragma once
// The game commands: the session commands of the command table that no owner of a type prefix
// takes.
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Runs the command by the handler its type is bound to; a type the protocol does not know, or one
// under a prefix whose owner takes it (items, edits, leases, chat, dice, channels), is refused
// with UNKNOWN_COMMAND "未対応コマンド: " + type.
DomainResult<Json> handle_game_command(const CommandContext& context, const AdmittedCommand& command);

}  // namespace vornakel::domain
