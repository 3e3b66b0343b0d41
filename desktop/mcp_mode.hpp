#pragma once
// The MCP mode once the activity lock is held: resolve the scope, read the saved draft edit
// mode, and run the local MCP server on standard input and output until its loop ends.
// Nothing but the protocol may be written to standard output here.
#include "desktop/command_line.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

// Returns when the server loop ends; an error becomes "code: message" on standard error.
Result<void, CodeMessageError> run_mcp_mode(const McpLaunchScope& scope);

}  // namespace vornakel::desktop
