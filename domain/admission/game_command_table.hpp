#pragma once
// The game commands: the 49 command types the game handler runs or hands on.
#include <optional>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The command's result, or none when its type is no game command.
std::optional<DomainResult<Json>> run_game_command(const CommandContext& context, const AdmittedCommand& command);

}  // namespace vornakel::domain
