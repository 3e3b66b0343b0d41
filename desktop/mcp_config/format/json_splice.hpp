#pragma once
// JSON configuration files edited by splicing: every member value is located by its byte span
// in the given text, and only the span that changes is rewritten.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/mcp_config/mcp_entry.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::mcp_config {

struct JsonMemberSpan {
  std::string key;  // decoded
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

// The members of the one JSON object that `text` holds (white space may surround it), with
// their value spans as offsets into `text`; nullopt when the text is not valid JSON or not an
// object.
std::optional<std::vector<JsonMemberSpan>> scan_json_object(std::string_view text);

// The object text with `"name":value` added before its closing brace, after a comma unless the
// object is empty; nothing else is added.
std::string insert_json_member(std::string_view object_text, std::string_view name, std::string_view value_text);

// The entry in compact form, `command` first.
std::string compact_entry_json(const McpServerEntry& entry);

// The text without the "vornakel-local" member of `mcpServers` (whose presence the caller has
// checked), the remaining members rewritten compactly in key order.
Result<std::string, std::string> remove_json_entry(std::string_view text);

}  // namespace vornakel::desktop::mcp_config
