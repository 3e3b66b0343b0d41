#pragma once
// Which web worlds MCP-driven editing may change, per web account, kept in
// "authoring.json.mcp.json" beside authoring.json. The desktop shows and saves it; the tool's
// own web sync is not bound by it.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

// No scope chosen: no web world is inside.
struct McpScopeUnset {};
// The worlds the account owns and may edit; creating worlds is allowed.
struct McpScopeOwned {};
// Exactly the listed worlds, in the order given.
struct McpScopeSelected {
  std::vector<std::string> worlds;
  bool allow_create = false;
};
using McpScope = std::variant<McpScopeUnset, McpScopeOwned, McpScopeSelected>;

// Account key (64 lowercase hex digits) to scope, in byte order of the keys.
using McpScopeMap = std::map<std::string, McpScope>;

// The fields of the stored sign-in that the scope falls back to and keys the account by.
struct McpScopeLogin {
  std::string endpoint;  // the normalised origin, used exactly as held
  std::vector<std::string> worlds;
  bool allow_create = false;
};

bool mcp_scope_equal(const McpScope& a, const McpScope& b);

// authoring.json's path with ".mcp.json" appended to its last component.
std::filesystem::path mcp_scope_preference_path(const std::filesystem::path& authoring_config);

// Non-empty (or allow_create), every id a web world id, no id twice: the Selected scope.
Result<McpScope, CodeMessageError> validate_mcp_world_selection(std::vector<std::string> worlds, bool allow_create);

// SHA-256 of the compact JSON array [endpoint, user id]; the user must have a non-empty text
// `id` and not be a guest.
Result<std::string, CodeMessageError> mcp_scope_account_key(std::string_view endpoint, const Json& user);

// The account's entry, or the stored sign-in's own worlds and allowCreate when it has none.
Result<McpScope, CodeMessageError> resolve_mcp_scope(const McpScopeMap& entries, const McpScopeLogin& login,
                                                     const Json& user);

// The file's text read into a map; none when it breaks the file's form.
std::optional<McpScopeMap> parse_mcp_scope_map(std::string_view text);
// The compact form the file holds, without its line feed.
std::string mcp_scope_map_text(const McpScopeMap& entries);

Result<McpScope, CodeMessageError> load_mcp_scope_preference(const std::filesystem::path& authoring_config,
                                                             const McpScopeLogin& login, const Json& user);
// Reads the whole file (an unreadable or invalid one blocks the save), replaces the account's
// entry and writes every entry back; other accounts' entries are kept as read.
Result<void, CodeMessageError> save_mcp_scope_preference(const std::filesystem::path& authoring_config,
                                                         const McpScopeLogin& login, const Json& user, McpScope scope);

}  // namespace vornakel::authoring
