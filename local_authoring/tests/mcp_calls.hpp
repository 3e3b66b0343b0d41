#pragma once
// The MCP server's answers as values, for tests and benchmarks that look inside them: a tool
// call's result object and a request line's reply, each built from what the server itself
// answers (a tool's value text read back into its result).
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/mcp/draft_result.hpp"
#include "local_authoring/mcp/server_loop.hpp"
#include "local_authoring/mcp/tool_call.hpp"
#include "local_authoring/mcp/tool_result.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {

// The result object of a reply, a value text read back into its result.
inline McpToolResult mcp_tool_result_of(McpToolReply reply) {
  if (auto* result = std::get_if<McpToolResult>(&reply)) return std::move(*result);
  auto value = support::parse_json_text(std::get<McpToolValueText>(reply).text);
  if (!value) return mcp_tool_error_result(internal_error());
  return mcp_tool_success_result(*value).value();
}

inline Result<McpToolResult, CodeMessageError> check_and_call_mcp_tool(McpConnection& connection,
                                                                        std::string_view name, const Json& arguments) {
  return mcp_tool_result_of(TRY(check_and_call_mcp_tool_reply(connection, name, arguments)));
}

// A saved draft's result as the write tools answer it, built from the draft's value.
inline Result<McpToolResult, CodeMessageError> summarize_saved_draft_for_mcp(const Json& draft) {
  return summarize_draft_for_mcp(draft, Json{{"saved", true}});
}

// The reply to one line, or none for a notification.
inline std::optional<Json> handle_mcp_line(McpConnection& connection, std::string_view line) {
  std::optional<McpReply> reply = handle_mcp_request_line(connection, line);
  if (!reply) return std::nullopt;
  if (!reply->tool_value_text) return std::move(reply->message);
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["id"] = std::move(reply->id);
  message["result"] = mcp_tool_result_of(McpToolValueText{std::move(*reply->tool_value_text)});
  return message;
}

// The text the server writes for a reply held as one value.
inline Result<std::string, CodeMessageError> serialize_mcp_response(
    const Json& reply, std::optional<std::string_view> id_text = std::nullopt) {
  return serialize_mcp_reply(McpReply(reply), id_text);
}

}  // namespace vornakel::local_authoring::mcp
