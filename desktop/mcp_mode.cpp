#include "desktop/mcp_mode.hpp"

namespace vornakel::desktop {

namespace {

// A folder scope must be absolute before anything looks at the disk.
Result<void, CodeMessageError> check_absolute(const std::filesystem::path& folder) {
  if (folder.native().starts_with('/')) return {};
  return std::unexpected(
      new_code_message_error("unsafe_path", "起動時の許可フォルダは絶対パスで指定してください。"));
}

}  // namespace

Result<void, CodeMessageError> run_mcp_mode(const McpLaunchScope& scope) {
  if (const auto* project = std::get_if<McpProjectScope>(&scope)) TRY(check_absolute(project->folder));
  if (const auto* workspace = std::get_if<McpWorkspaceScope>(&scope)) TRY(check_absolute(workspace->folder));
  // This build carries no local MCP server.
  return std::unexpected(
      new_code_message_error("mcp_unavailable", "このビルドではローカルMCPサーバーを使用できません。"));
}

}  // namespace vornakel::desktop
