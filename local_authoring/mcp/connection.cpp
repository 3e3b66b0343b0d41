/*
 * Builds a connection in one of three modes and lets go of its selected project. The factories
 * share `with_mode`, which puts the real local API in place of the unrouted default, so they
 * differ only in the mode held and in whether a project is selected from the start. Draft
 * permissions end together with the selection.
 */
#include "local_authoring/mcp/connection.hpp"

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/core/tree_release.hpp"

namespace vornakel::local_authoring::mcp {

// The last return takes whatever is left, so a mode added to the variant would be named
// "registered" until it gets its own branch.
std::string_view McpConnection::mode_name() const {
  if (std::holds_alternative<ProjectModeScope>(mode)) return "project";
  if (std::holds_alternative<WorkspaceModeScope>(mode)) return "workspace";
  return "registered";
}

void McpConnection::drop_selection() {
  // Freeing a large project's trees costs about as much as reading them, and closing its folder
  // watch waits on the kernel; nothing waits for either.
  if (selected) {
    // State and watch are moved out before `reset()`, which would otherwise destroy them here
    // while the caller waits.
    release_state_later(std::move(selected->state));
    if (selected->files_watch.watch) close_watch_later(std::move(*selected->files_watch.watch));
  }
  selected.reset();
  // Done even with nothing selected. Permissions are looked up by draft id alone, so one left
  // behind would also match that id in the next project.
  write_access.clear();
}

namespace {

McpConnection with_mode(ConnectionMode mode, DraftEditMode default_mode) {
  // The values follow the member order of `McpConnection`, so a member added before `local_api`
  // needs its value here too; `capture` keeps its default.
  McpConnection connection{std::move(mode), std::nullopt, DraftWriteAccess{}, false,
                           LocalApiRequest(local_api_request,
                                           [](ProjectSession& session, std::string_view method, std::string_view path,
                                              Json&& body, std::optional<std::span<const std::uint8_t>> bytes,
                                              AnswerMembers kept) {
                                             return local_api_request_text(session, method, path, std::move(body),
                                                                           bytes, kept);
                                           },
                                           [](ProjectSession& session, std::string_view method, std::string_view path,
                                              Json&& body, std::optional<std::span<const std::uint8_t>> bytes,
                                              AnswerMembers kept) {
                                             return local_api_request_text_pieces(session, method, path,
                                                                                  std::move(body), bytes, kept);
                                           })};
  connection.write_access.default_mode = default_mode;
  return connection;
}

}  // namespace

McpConnection new_project_mode_connection(ProjectSession project, DraftEditMode default_mode) {
  McpConnection connection = with_mode(ProjectModeScope{}, default_mode);
  // The session is moved in, so the caller must not go on using its own.
  connection.selected = std::move(project);
  return connection;
}

// The folder is stored as given, so it must already be canonical, as `check_allowed_folder_path`
// returns it.
McpConnection new_workspace_mode_connection(std::filesystem::path allowed_folder, DraftEditMode default_mode) {
  return with_mode(WorkspaceModeScope{std::move(allowed_folder)}, default_mode);
}

// The connection's share of the pointer keeps the registry alive as long as the mode is held.
McpConnection new_registered_mode_connection(std::shared_ptr<ProjectRegistry> registry, DraftEditMode default_mode) {
  return with_mode(RegisteredModeScope{std::move(registry)}, default_mode);
}

}  // namespace vornakel::local_authoring::mcp
