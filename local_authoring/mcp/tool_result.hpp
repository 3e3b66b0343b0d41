#pragma once
// What every tool call answers inside a normal JSON-RPC result: a success form carrying the
// tool's value, or an error form carrying a code and a Japanese message. A tool's failure is
// never a JSON-RPC error.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

// The result object as it goes on the wire ({content, structuredContent[, isError]}).
using McpToolResult = Json;

// {content: [{type: "text", text: compact JSON of value}], structuredContent: {ok: true, result}}.
Result<McpToolResult, CodeMessageError> mcp_tool_success_result(const Json& value);

// A tool's success value already written as compact JSON text, straight from the state: the
// reply is written around it and never holds a copy of the value.
struct McpToolValueText {
  std::string text;
  // mcp_tool_success_text_size(text), when it was counted on the way.
  std::optional<std::uint64_t> success_size = std::nullopt;
};
using McpToolReply = std::variant<McpToolResult, McpToolValueText>;

// The size of the compact text of the success result of the value `value_text` holds (the
// bytes of writing `mcp_tool_success_result` of that value), counted without quoting the text.
std::uint64_t mcp_tool_success_text_size(std::string_view value_text);
// Those bytes appended to `out`, `success_size` being their number as counted above; with room
// for them reserved, `out` grows with no new allocation.
void append_mcp_tool_success_text(std::string& out, std::string_view value_text, std::uint64_t success_size);
// The same bytes handed to `put` in order, the quoted form a bounded piece at a time and the value
// as it is: a writer that sends them on never holds the success text whole. The first failure
// of `put` ends it.
Result<void, support::OsError> put_mcp_tool_success_text(
    std::string_view value_text, const std::function<Result<void, support::OsError>(std::string_view)>& put);

// The message cut to 2000 characters; an `io_error` always shows a fixed text instead, so no
// system text (paths included) reaches the client.
McpToolResult mcp_tool_error_result(const CodeMessageError& error);

}  // namespace vornakel::local_authoring::mcp
