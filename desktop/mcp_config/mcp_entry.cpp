/*
 * Builds the server entry and judges how it relates to what a configuration already holds. The
 * argument list doubles as the mark of ownership: build_mcp_server_entry produces two shapes,
 * is_own_mcp_args recognises them, and compare_existing_entry uses that to separate an entry that
 * may be replaced from one that must be left alone. Merging and removing then choose the JSON or
 * TOML functions by format.
 */
#include "desktop/mcp_config/mcp_entry.hpp"

#include "desktop/mcp_config/format/json_splice.hpp"
#include "desktop/mcp_config/format/toml_document.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop::mcp_config {

namespace {
std::string error_text(std::string_view text) { return std::string(text); }
}  // namespace

// On this system an absolute path is a rooted one; the rooted form plays the part of the
// drive, UNC and device prefixes elsewhere.
bool is_absolute_launch_text(std::string_view text) { return !text.empty() && text.front() == '/'; }

Result<std::string, std::string> check_mcp_launch_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!support::is_valid_utf8(text) || !is_absolute_launch_text(text) ||
      support::contains_control_character(text)) {
    return std::unexpected(error_text(message::bad_launch_path));
  }
  return text;
}

Result<McpServerEntry, std::string> build_mcp_server_entry(
    const std::filesystem::path& executable, const std::optional<std::filesystem::path>& project) {
  McpServerEntry entry;
  entry.command = TRY(check_mcp_launch_path(executable));
  if (project) {
    entry.args = {"--mcp", "--project", TRY(check_mcp_launch_path(*project))};
  } else {
    entry.args = {"--mcp", "--registered"};
  }
  return entry;
}

// Must accept exactly the shapes build_mcp_server_entry produces, or entries already written turn
// foreign. "--mcp --project /w" is ours; the same with the relative folder "w", or with a fourth
// argument, is not.
bool is_own_mcp_args(const std::vector<std::string>& args) {
  if (args.size() == 3) {
    return args[0] == "--mcp" && args[1] == "--project" && is_absolute_launch_text(args[2]);
  }
  return args.size() == 2 && args[0] == "--mcp" && args[1] == "--registered";
}

Json entry_value(const McpServerEntry& entry) {
  Json args = Json::array();
  for (const auto& arg : entry.args) args.push_back(arg);
  Json server = Json::object();
  server["command"] = entry.command;
  server["args"] = std::move(args);
  return server;
}

std::string mcp_json_snippet(const McpServerEntry& entry) {
  Json servers = Json::object();
  servers[std::string(entry_name)] = entry_value(entry);
  Json root = Json::object();
  root["mcpServers"] = std::move(servers);
  return support::to_pretty_json(root);
}

std::string mcp_toml_snippet(const McpServerEntry& entry) { return toml_entry_table_text(entry, "\n"); }

Result<McpEntryMerge, std::string> compare_existing_entry(const McpServerEntry& wanted,
                                                          const McpServerEntry& existing) {
  // The command is compared first, so an entry with our arguments but another executable path is
  // foreign, for example after the program was moved to another folder.
  if (existing.command != wanted.command) return std::unexpected(error_text(message::foreign_entry));
  if (existing.args == wanted.args) return McpEntryMerge::unchanged;
  if (!is_own_mcp_args(existing.args)) return std::unexpected(error_text(message::foreign_entry));
  return McpEntryMerge::replaced;
}

Result<MergeOutcome, std::string> merge_mcp_entry(const McpServerEntry& entry, std::string_view text,
                                                  ConfigFormat format) {
  return format == ConfigFormat::toml ? merge_mcp_entry_toml(entry, text) : merge_mcp_entry_json(entry, text);
}

Result<std::optional<std::string>, std::string> remove_mcp_entry(const McpServerEntry& entry,
                                                                 std::string_view text, ConfigFormat format) {
  // The merge serves as the comparison here, and its text is not used.
  const MergeOutcome outcome = TRY(merge_mcp_entry(entry, text, format));
  switch (outcome.merge) {
    case McpEntryMerge::added:
      return std::optional<std::string>{};
    case McpEntryMerge::replaced:
      // `replaced` means the entry has our form but other arguments, such as another project
      // folder. It is not the one asked for, so it stays and the caller gets an error.
      return std::unexpected(error_text(message::foreign_entry));
    case McpEntryMerge::unchanged:
      break;
  }
  if (format == ConfigFormat::toml) return TRY(remove_toml_entry(text));
  return TRY(remove_json_entry(text));
}

}  // namespace vornakel::desktop::mcp_config
