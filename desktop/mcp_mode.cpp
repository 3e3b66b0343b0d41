/*
 * Turns a launch scope into a connection and serves it on standard input and output. run_mcp_mode
 * checks the scope, lets connect open the project, workspace or registry behind it, completes the
 * connection with the capture function and the saved edit mode, and only then starts the server.
 */
#include "desktop/mcp_mode.hpp"

#include <unistd.h>

#include "authoring/config/config_file.hpp"
#include "authoring/preferences/edit_preference.hpp"
#include "desktop/capture/scene_capture_runner.hpp"
#include "desktop/registered/recent_projects_registry.hpp"
#include "local_authoring/project/allowed_folder.hpp"
#include "local_authoring/mcp/server_loop.hpp"

namespace vornakel::desktop {

namespace {

namespace mcp = local_authoring::mcp;

// A folder scope must be absolute before anything looks at the disk.
Result<void, CodeMessageError> check_absolute(const std::filesystem::path& folder) {
  if (folder.native().starts_with('/')) return {};
  return std::unexpected(
      new_code_message_error("unsafe_path", "起動時の許可フォルダは絶対パスで指定してください。"));
}

Result<mcp::McpConnection, CodeMessageError> connect(const McpLaunchScope& scope, mcp::DraftEditMode mode) {
  if (const auto* project = std::get_if<McpProjectScope>(&scope)) {
    // The session is opened on the folder the check returns, not on the text from the scope.
    const auto folder = TRY(local_authoring::check_allowed_folder_path(project->folder.native()));
    return mcp::new_project_mode_connection(TRY(local_authoring::open_project_session(folder)), mode);
  }
  if (const auto* workspace = std::get_if<McpWorkspaceScope>(&scope))
    return mcp::new_workspace_mode_connection(TRY(local_authoring::check_allowed_folder_path(workspace->folder.native())),
                                              mode);
  // Taken for a scope that is neither a project nor a workspace.
  return mcp::new_registered_mode_connection(TRY(open_project_registry()), mode);
}

}  // namespace

Result<void, CodeMessageError> run_mcp_mode(const McpLaunchScope& scope) {
  if (const auto* project = std::get_if<McpProjectScope>(&scope)) TRY(check_absolute(project->folder));
  if (const auto* workspace = std::get_if<McpWorkspaceScope>(&scope)) TRY(check_absolute(workspace->folder));
  // The scope is checked before the saved edit mode is read.
  mcp::McpConnection connection = TRY(connect(scope, mcp::DraftEditMode::overwrite));
  // Installed before the server starts, because the loop is handed the finished connection.
  connection.capture = [](const std::filesystem::path& project, mcp::RenderSceneRequest& request) {
    return run_scene_capture_job_releasing_snapshot(project, request);
  };
  // Replaces the `overwrite` passed to connect, which only fills the place until the preference is
  // loaded. A preference that fails to load ends the run before anything is served.
  connection.write_access.default_mode = TRY(authoring::load_edit_preference(authoring::authoring_config_path()));
  return mcp::run_local_mcp_server(connection, STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace vornakel::desktop
