#pragma once
// The command table: every command type of the protocol's list, run by the handler bound to it
// (VORNAKEL_COMMAND_HANDLER, beside each handler).
#include <optional>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The command's result, or none when its type is none the protocol knows.
std::optional<DomainResult<Json>> run_game_command(const CommandContext& context, const AdmittedCommand& command);

}  // namespace vornakel::domain
