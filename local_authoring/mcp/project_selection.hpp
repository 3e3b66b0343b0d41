#pragma once
// Which folders a connection may touch and which project it works on: relative paths inside
// the allowed folder, listing, opening and creating projects, and the project view.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/mcp/connection.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/json.hpp"

namespace vornakel::local_authoring::mcp {

CodeMessageError project_not_selected_error();

// 1 to 1000 bytes of "/"-separated plain names (none empty, none beginning with "."), no
// backslash, no drive; joined to the workspace folder or the selected project's root without
// passing through a link.
Result<std::filesystem::path, CodeMessageError> resolve_allowed_relative_path(const McpConnection& connection,
                                                                              std::string_view relative);

// "/worlds/" + the selected world's id.
Result<std::string, CodeMessageError> require_selected_project(const McpConnection& connection);
Result<ProjectSession*, CodeMessageError> selected_project_session(McpConnection& connection);
// One local API request on the selected project (no raw bytes).
Result<Json, CodeMessageError> selected_project_api_request(McpConnection& connection, std::string_view method,
                                                            std::string_view path, const Json& body);
// The same request answered as its compact text, an object's members limited to `kept`. The
// body is handed over: the request may take its parts instead of copying them.
Result<std::string, CodeMessageError> selected_project_api_text(McpConnection& connection, std::string_view method,
                                                                std::string_view path, Json&& body,
                                                                AnswerMembers kept);
// The same text in pieces, none copied into a larger one as it grows.
Result<support::TextPieces, CodeMessageError> selected_project_api_text_pieces(McpConnection& connection,
                                                                              std::string_view method,
                                                                              std::string_view path, Json&& body,
                                                                              AnswerMembers kept);

// {"projects": [{project_key, id, name, path}]} in registry order; registered mode only.
Result<Json, CodeMessageError> list_registered_projects(McpConnection& connection);

// open_project / create_project: selects the project and answers the project view.
Result<std::string, CodeMessageError> open_or_create_mcp_project(McpConnection& connection, const Json& arguments,
                                                                 bool create);

// {draft_edit_mode, local, mode, project, scope, writable_drafts} as compact text, the project's
// summary written straight from its state.
Result<std::string, CodeMessageError> mcp_project_view(McpConnection& connection);

// What the project view shows of a selected project: under the project lock the state is
// reloaded, permissions of vanished drafts are dropped, and the writable drafts listed. The
// lock stays held for the summary to be written from the state.
struct ProjectOverview {
  ReadLock lock;
  std::vector<std::string_view> writable_drafts;  // ascending, the ids of the session's state
};
Result<ProjectOverview, CodeMessageError> load_project_overview(ProjectSession& session, DraftWriteAccess& access);

// Registered mode: the selected world must still be registered at its folder, else the
// selection is dropped and `project_not_registered` answered. Other modes: success.
Result<void, CodeMessageError> verify_registered_selection(McpConnection& connection);
// Registered mode after a `conflict`: the folder must still hold the selected world.
Result<void, CodeMessageError> recheck_registered_selection_after_conflict(McpConnection& connection);

// The path as JSON text; a path whose bytes are not UTF-8 is refused.
Result<std::string, CodeMessageError> path_json_text(const std::filesystem::path& path);

}  // namespace vornakel::local_authoring::mcp
