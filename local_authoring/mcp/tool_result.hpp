#pragma once
// What every tool call answers inside a normal JSON-RPC result: a success form carrying the
// tool's value, or an error form carrying a code and a Japanese message. A tool's failure is
// never a JSON-RPC error.
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

// The result object as it goes on the wire ({content, structuredContent[, isError]}).
using McpToolResult = Json;

// {content: [{type: "text", text: compact JSON of value}], structuredContent: {ok: true, result}}.
Result<McpToolResult, CodeMessageError> mcp_tool_success_result(const Json& value);

// The message cut to 2000 characters; an `io_error` always shows a fixed text instead, so no
// system text (paths included) reaches the client.
McpToolResult mcp_tool_error_result(const CodeMessageError& error);

}  // namespace vornakel::local_authoring::mcp
