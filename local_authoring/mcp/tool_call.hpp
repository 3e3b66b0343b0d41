#pragma once
// The tool call entry and its dispatcher: the entry checks the arguments against the catalog
// of the connection's mode and, in registered mode, the selection; the dispatcher reads the
// argument values and runs the tool. Every failure is one error value.
#include <string_view>

#include "local_authoring/mcp/connection.hpp"
#include "local_authoring/mcp/tool_result.hpp"

namespace vornakel::local_authoring::mcp {

// A tool that reads a stored record answers its text (`McpToolValueText`), which the server
// writes its reply around.
// The tool may take the values it sends on out of `arguments`; the const overload calls it
// on a copy.
Result<McpToolReply, CodeMessageError> check_and_call_mcp_tool_reply(McpConnection& connection, std::string_view name,
                                                                     Json&& arguments);
Result<McpToolReply, CodeMessageError> check_and_call_mcp_tool_reply(McpConnection& connection, std::string_view name,
                                                                     const Json& arguments);
// The dispatcher alone, with the arguments already checked to be an object.
Result<McpToolReply, CodeMessageError> call_mcp_tool(McpConnection& connection, std::string_view name,
                                                     Json&& arguments);

}  // namespace vornakel::local_authoring::mcp
