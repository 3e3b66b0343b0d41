#pragma once
// TOML configuration files edited without reformatting: a strict TOML reader that records where
// each key's definition stands in the text, and edits that splice only the changed spans, so
// comments, spacing, quoting and line endings of everything else come out as they were read.
#include <string>
#include <string_view>

#include "desktop/mcp_config/mcp_entry.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::mcp_config {

// The entry as the standard table [mcp_servers.vornakel-local]: the header line, the `command`
// line and the `args` line, each ended by `newline`.
std::string toml_entry_table_text(const McpServerEntry& entry, std::string_view newline);

// The text without `mcp_servers.vornakel-local` (whose presence the caller has checked); the
// `mcp_servers` table stays, even when empty.
Result<std::string, std::string> remove_toml_entry(std::string_view text);

}  // namespace vornakel::desktop::mcp_config
