#pragma once
// The request loop: JSON-RPC 2.0 messages read from standard input one per line, each request
// answered with one line on standard output, flushed before the next line is read. Standard
// output carries nothing but replies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "local_authoring/mcp/connection.hpp"
#include "support/json.hpp"

namespace vornakel::local_authoring::mcp {

// One request line, its line feed counted.
inline constexpr std::size_t mcp_request_line_limit = 16 * 1024 * 1024;
// A serialized reply must stay below this, its line feed not counted.
inline constexpr std::size_t mcp_reply_limit = 10 * 1024 * 1024;
inline constexpr std::size_t mcp_text_id_limit = 200;

// Reads `input_fd` until it ends (success) or a read fails or a reply can't be written (the
// error). A line longer than the cap is answered with `invalid_request` and read past, never
// held whole. SIGPIPE is ignored, so a closed output is an `io_error`.
Result<void, CodeMessageError> run_local_mcp_server(McpConnection& connection, int input_fd, int output_fd);

// One reply: a message held whole, or a tool's success value text under the request's id,
// around which the envelope and the tool's success result are written (no tree is built for
// either).
struct McpReply {
  McpReply(Json message_value) : message(std::move(message_value)) {}
  McpReply(Json request_id, std::string value_text, std::optional<std::uint64_t> success_size = std::nullopt)
      : id(std::move(request_id)), tool_value_text(std::move(value_text)), tool_success_size(success_size) {}

  // The reply's `id` member, if it has one.
  const Json* reply_id() const { return tool_value_text ? &id : support::json_member(message, "id"); }

  Json message;  // null when a tool answered with its value's text
  Json id;       // the id that text is answered under
  std::optional<std::string> tool_value_text;
  std::optional<std::uint64_t> tool_success_size;  // its success text's size, when already counted
};

// The reply to one line, or none for a notification.
std::optional<McpReply> handle_mcp_request_line(McpConnection& connection, std::string_view line);

// The reply compactly, a line feed, all written. A reply of 10 MiB or more is replaced by the
// `response_too_large` tool error under the same id. `id_text`, when given, is written in place
// of the reply's id (an integer id as the request spelled it).
Result<void, CodeMessageError> write_mcp_response(int output_fd, const McpReply& reply,
                                                  std::optional<std::string_view> id_text = std::nullopt);
// The text `write_mcp_response` writes, without its line feed.
Result<std::string, CodeMessageError> serialize_mcp_reply(const McpReply& reply,
                                                          std::optional<std::string_view> id_text = std::nullopt);

// The text of the last top-level "id" member of a request line when it is written as an integer
// (digits, a leading minus at most) and the reply's `id` holds it as a float (beyond 64 bits):
// the `id_text` that echoes it as sent. None otherwise.
std::optional<std::string> mcp_integer_id_text(std::string_view line, const Json& id);

Json jsonrpc_error_response(const Json& id, int code, std::string_view message);

}  // namespace vornakel::local_authoring::mcp
