#pragma once
// Reading and writing the configuration files of AI applications: no link is followed, no huge
// file is read or written, a project-level file stays inside its project, and a file is replaced
// only while it still holds the text the change was computed from.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornakel::desktop::mcp_config {

enum class McpClient { codex, claude_code, claude_desktop, antigravity, other };

inline constexpr std::size_t max_config_file_size = 4194304;  // 4 MiB

namespace message {
inline constexpr std::string_view not_regular = "設定先が通常のファイルまたはフォルダではありません。";
inline constexpr std::string_view project_changed = "対象のプロジェクトが変わりました。もう一度開いてください。";
inline constexpr std::string_view shared_codex_folder =
    "Codexの共通設定と同じ保存先です。専用の制作フォルダを使ってください。";
inline constexpr std::string_view start_claude_desktop = "Claude Desktopを一度起動してから設定してください。";
inline constexpr std::string_view too_large = "設定ファイルが大きいため、手動で設定してください。";
inline constexpr std::string_view io_failure =
    "設定ファイルを読み書きできません。保存先とアクセス権限を確認してください。";
inline constexpr std::string_view changed = "設定が変更されました。もう一度読み込んでください。";
}  // namespace message

struct ConfigPathInfo {
  bool is_folder = false;
  bool is_regular = false;
  std::uint64_t size = 0;
};

// The user's profile folder (HOME when it names an absolute folder).
std::optional<std::filesystem::path> profile_folder();

// Two paths equal as sequences of names, whatever separators they are written with.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

Result<void, std::string> check_mcp_config_path(McpClient client, const std::optional<std::filesystem::path>& project,
                                                const std::filesystem::path& path);
// nullopt: nothing there (the path or a folder on its way is missing).
Result<std::optional<ConfigPathInfo>, std::string> inspect_mcp_config_path(const std::filesystem::path& path);
// nullopt: the file does not exist.
Result<std::optional<std::string>, std::string> read_mcp_config_file(
    McpClient client, const std::optional<std::filesystem::path>& project, const std::filesystem::path& path);
// Replaces the file only while it holds `expected` (creates it only while it is missing); a
// replaced file keeps its permission bits and owner, a new one is private to the user.
Result<void, std::string> write_mcp_config_file(McpClient client, const std::optional<std::filesystem::path>& project,
                                                const std::filesystem::path& path,
                                                const std::optional<std::string>& expected, std::string_view text);

}  // namespace vornakel::desktop::mcp_config
