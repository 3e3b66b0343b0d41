#pragma once
// The game master's handout commands: create (unshared), update the content, publish.
#include <cstdint>
#include <string_view>

#include "domain/session/admission/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Gives {"handout_id"}. The payload is judged by key: its rules answer values of the wrong kind
// themselves.
DomainResult<Json> handle_handout_command(const CommandContext& context, const Json& payload);

}  // namespace vornakel::domain
