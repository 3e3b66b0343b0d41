#pragma once
// The entry through which an AI application starts this program's local MCP server, and the
// text operations that put it into a configuration file, check it, or take it out again.
// Everything here works on text in memory; failures are the user's Japanese message.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::mcp_config {

// The key the entry is filed under, in JSON and TOML files alike.
inline constexpr std::string_view entry_name = "vornakel-local";

struct McpServerEntry {
  std::string command;
  std::vector<std::string> args;
  bool operator==(const McpServerEntry&) const = default;
};

enum class McpEntryMerge { added, replaced, unchanged };
enum class ConfigFormat { json, toml };

struct MergeOutcome {
  McpEntryMerge merge = McpEntryMerge::unchanged;
  std::string text;  // the new text; empty for `unchanged`
};

namespace message {
inline constexpr std::string_view bad_launch_path = "アプリと制作フォルダのパスを確認してください。";
inline constexpr std::string_view unreadable_config =
    "既存の設定を読み取れません。設定ファイルの形式を確認してください。";
inline constexpr std::string_view foreign_entry = "同じ名前の別の設定があります。手動で設定してください。";
}  // namespace message

// Absolute (rooted), valid UTF-8 and free of control characters: the path's text.
Result<std::string, std::string> check_mcp_launch_path(const std::filesystem::path& path);
// "--mcp", "--project", folder with a project folder, else "--mcp", "--registered".
Result<McpServerEntry, std::string> build_mcp_server_entry(
    const std::filesystem::path& executable, const std::optional<std::filesystem::path>& project);
// The two argument lists this program writes; the executable path plays no part.
bool is_own_mcp_args(const std::vector<std::string>& args);
bool is_absolute_launch_text(std::string_view text);

// The entry as a value tree (members in key order: `args`, then `command`).
Json entry_value(const McpServerEntry& entry);

// Ready-made texts for copying by hand (and the content of a file that does not exist yet).
std::string mcp_json_snippet(const McpServerEntry& entry);
std::string mcp_toml_snippet(const McpServerEntry& entry);

// What to do with an entry found under the name: equal, ours with other arguments, or foreign.
Result<McpEntryMerge, std::string> compare_existing_entry(const McpServerEntry& wanted,
                                                          const McpServerEntry& existing);

Result<MergeOutcome, std::string> merge_mcp_entry_json(const McpServerEntry& entry, std::string_view text);
Result<MergeOutcome, std::string> merge_mcp_entry_toml(const McpServerEntry& entry, std::string_view text);
Result<MergeOutcome, std::string> merge_mcp_entry(const McpServerEntry& entry, std::string_view text,
                                                  ConfigFormat format);
// None when the file holds no entry; the text without the entry when it holds exactly `entry`.
Result<std::optional<std::string>, std::string> remove_mcp_entry(const McpServerEntry& entry,
                                                                 std::string_view text, ConfigFormat format);

}  // namespace vornakel::desktop::mcp_config
