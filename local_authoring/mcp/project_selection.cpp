/*
 * Decides which project an MCP connection works on and sends its requests to that project's
 * session. Opening or creating a project replaces the connection's selection only after the new
 * session is ready, and answers with the state that mcp_project_view writes. The connection's mode
 * settles whether a project may be chosen at all, how it is named, and which folder a relative
 * path starts from. Requests to the local API first need a selected session and fail with
 * project_not_selected without one. In registered mode two checks drop the selection when it no
 * longer matches its registration or its folder.
 */
#include "local_authoring/mcp/project_selection.hpp"

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/allowed_folder.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/project/registered_projects.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/json_text.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring::mcp {

namespace fs = std::filesystem;

namespace {

CodeMessageError unsafe_path(std::string_view message) { return new_code_message_error("unsafe_path", message); }

bool drive_form(std::string_view part) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The length is tested first because part[1] is read; "C:" and "c:x" match, "C" and "1:" don't.
  return part.size() >= 2 && letter(part[0]) && part[1] == ':';
}

// The selected world is still registered when an entry names it at the same folder.
Result<bool, CodeMessageError> selection_still_registered(McpConnection& connection) {
  // Needs a selected project and a connection in registered mode: the optional is read unchecked,
  // and std::get throws for any other mode. verify_registered_selection tests both before it
  // calls.
  ProjectSession& session = *connection.selected;
  const std::string world_id = TRY(open_project_world_id(session));
  auto& registry = *std::get<RegisteredModeScope>(connection.mode).registry;
  const std::vector<RegisteredProject> entries = TRY(registry.list());
  const std::string root = session.root.string();
  for (const RegisteredProject& entry : entries) {
    // Both the ID and the folder must match, so an entry with the same world ID at another folder
    // doesn't count.
    if (entry.id != world_id || !same_registered_path(entry.path.string(), root)) continue;
    // The registration alone isn't enough: the root must still pass the folder check and come out
    // of it as the same path. A failed check counts as "not registered" rather than as an error,
    // so the caller drops the selection.
    auto checked = check_allowed_folder_path(root);
    return checked.has_value() && same_registered_path(checked->string(), root);
  }
  return false;
}

}  // namespace

CodeMessageError project_not_selected_error() {
  return new_code_message_error("project_not_selected", "先にローカル制作プロジェクトを選択してください。");
}

Result<std::string, CodeMessageError> path_json_text(const fs::path& path) {
  std::string text = path.string();
  // File names need not be UTF-8 on every system, but JSON text must be, so such a path is refused
  // instead of being written out.
  if (!support::is_valid_utf8(text)) return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));
  return text;
}

Result<fs::path, CodeMessageError> resolve_allowed_relative_path(const McpConnection& connection,
                                                                 std::string_view relative) {
  constexpr std::string_view not_plain = "許可フォルダ内の通常の相対パスを指定してください。";
  // The size counts bytes, not characters: 334 kana of three bytes each make 1,002 and are
  // refused.
  if (relative.empty() || relative.size() > 1000 || relative.find('\\') != std::string_view::npos)
    return std::unexpected(unsafe_path(not_plain));
  for (std::size_t pos = 0;;) {
    const std::size_t end = relative.find('/', pos);
    const std::string_view part = relative.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // An empty part stands for a leading, trailing or doubled slash, as in "/a", "a/" and "a//b".
    // The dot test refuses "." and "..", and with them every name that begins with a dot.
    if (part.empty() || part[0] == '.') return std::unexpected(unsafe_path(not_plain));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  // "C:/x" gets through the loop, since "C:" and "x" look like plain parts, so the drive form
  // needs its own test.
  if (drive_form(relative)) return std::unexpected(unsafe_path("許可フォルダ外のパスは使用できません。"));
  fs::path base;
  // In workspace mode the path starts from the allowed folder even when a project is selected, and
  // no selection is needed; this is what lets open_or_create_mcp_project find the first project.
  // In the other modes the same path starts from the selected project's root.
  if (const auto* workspace = std::get_if<WorkspaceModeScope>(&connection.mode)) {
    base = workspace->allowed_folder;
  } else if (connection.selected) {
    base = connection.selected->root;
  } else {
    return std::unexpected(project_not_selected_error());
  }
  return resolve_project_path(base, relative);
}

Result<std::string, CodeMessageError> require_selected_project(const McpConnection& connection) {
  if (!connection.selected) return std::unexpected(project_not_selected_error());
  // Gives the start of the project's API path, not just its ID: world "w1" becomes "/worlds/w1".
  return "/worlds/" + TRY(open_project_world_id(*connection.selected));
}

Result<ProjectSession*, CodeMessageError> selected_project_session(McpConnection& connection) {
  if (!connection.selected) return std::unexpected(project_not_selected_error());
  // The pointer leads into the connection's own optional, so it must not be kept past a call that
  // drops or replaces the selection.
  return &*connection.selected;
}

// This function and the two after it differ only in the form of the answer. Each fails before the
// local API is called when nothing is selected, and none of them passes raw bytes.
Result<Json, CodeMessageError> selected_project_api_request(McpConnection& connection, std::string_view method,
                                                            std::string_view path, const Json& body) {
  ProjectSession* session = TRY(selected_project_session(connection));
  return connection.local_api(*session, method, path, body, std::nullopt);
}

Result<std::string, CodeMessageError> selected_project_api_text(McpConnection& connection, std::string_view method,
                                                                std::string_view path, Json&& body,
                                                                AnswerMembers kept) {
  ProjectSession* session = TRY(selected_project_session(connection));
  return connection.local_api.text(*session, method, path, std::move(body), std::nullopt, kept);
}

Result<support::TextPieces, CodeMessageError> selected_project_api_text_pieces(McpConnection& connection,
                                                                              std::string_view method,
                                                                              std::string_view path, Json&& body,
                                                                              AnswerMembers kept) {
  ProjectSession* session = TRY(selected_project_session(connection));
  return connection.local_api.text_pieces(*session, method, path, std::move(body), std::nullopt, kept);
}

Result<Json, CodeMessageError> list_registered_projects(McpConnection& connection) {
  auto* scope = std::get_if<RegisteredModeScope>(&connection.mode);
  if (scope == nullptr) return std::unexpected(invalid_request_error("登録一覧を利用できない接続です。"));
  const std::vector<RegisteredProject> entries = TRY(scope->registry->list());
  Json projects = Json::array();
  for (const RegisteredProject& entry : entries) {
    // One path that isn't UTF-8 makes the whole list fail, not just its own entry.
    const std::string path = TRY(path_json_text(entry.path));
    Json item = Json::object();
    // The key is computed from the ID and the path text and not looked up anywhere.
    // open_or_create_mcp_project computes it again for each entry to find the one asked for, so
    // both places must pass the same two values.
    item["project_key"] = registered_project_key(entry.id, path);
    item["id"] = entry.id;
    item["name"] = entry.name;
    item["path"] = path;
    projects.push_back(std::move(item));
  }
  return Json{{"projects", std::move(projects)}};
}

Result<std::string, CodeMessageError> open_or_create_mcp_project(McpConnection& connection, const Json& arguments,
                                                                 bool create) {
  if (std::holds_alternative<ProjectModeScope>(connection.mode))
    return std::unexpected(new_code_message_error("scope_fixed", "この接続は起動時に指定したプロジェクト専用です。"));
  // The new session is held here until everything has succeeded, so any error before the selection
  // is dropped leaves the connection with its former project.
  std::optional<ProjectSession> opened;
  if (auto* registered = std::get_if<RegisteredModeScope>(&connection.mode)) {
    if (create) {
      const std::string name = TRY(require_text_field(arguments, "name", 120));
      opened = TRY(registered->registry->create(name));
    } else {
      const std::string key = TRY(require_id_argument(arguments, "project_key"));
      // The registry is read anew, so a key from an earlier list finds nothing once its entry has
      // gone or its ID or path has changed.
      const std::vector<RegisteredProject> entries = TRY(registered->registry->list());
      const RegisteredProject* found = nullptr;
      for (const RegisteredProject& entry : entries)
        if (registered_project_key(entry.id, entry.path.string()) == key) {
          found = &entry;
          break;
        }
      if (found == nullptr) return std::unexpected(project_not_registered_error());
      opened = TRY(open_registered_project(found->id, found->path.string()));
    }
  } else {
    const std::string relative = TRY(require_text_field(arguments, "relative_path", 1000));
    const fs::path folder = TRY(resolve_allowed_relative_path(connection, relative));
    if (create) {
      // Whatever stands there already (a folder with anything in it, a file or a link) refuses
      // the new project, except an empty folder and the remains of a creation that stopped
      // half-way, which hold no one's work; a status that can't be read lets the creation decide.
      if (auto kind = support::file_kind_no_follow(folder);
          kind && *kind != support::FileKind::missing && !folder_takes_new_project(folder))
        return std::unexpected(new_code_message_error("already_exists", "新しい制作フォルダ名を指定してください。"));
      // The name is read only after the folder test, so a taken folder answers already_exists even
      // when the name is missing or too long.
      const std::string name = TRY(require_text_field(arguments, "name", 120));
      opened = TRY(create_project_session(folder, name));
    } else {
      opened = TRY(open_project_session(folder));
    }
  }
  // From here on the selection changes. The active draft's ID is read before the session is moved
  // into the connection, because the move may leave `opened` without it. An error from
  // mcp_project_view comes back with the new project already selected.
  connection.drop_selection();
  if (create) record_made_draft(connection.write_access, opened->state.active_draft_id);
  connection.selected = std::move(opened);
  return mcp_project_view(connection);
}

Result<ProjectOverview, CodeMessageError> load_project_overview(ProjectSession& session, DraftWriteAccess& access) {
  ReadLock lock = TRY(lock_project_session_to_read(session));
  // The state is read again under the lock, so the drafts looked at below are those now stored and
  // not those from when the project was opened.
  TRY(reload_project_session(session, lock));
  const Json& drafts = session.state.drafts;
  // Write access to drafts that no longer exist is removed before the writable ones are collected.
  // The reload has to come first, or the test would run against the old drafts.
  prune_draft_write_access(access, [&](const std::string& id) { return support::json_member(drafts, id) != nullptr; });
  // The lock moves into the result and is held for as long as the caller keeps the overview, so
  // the session's state can still be read under it after this function returns.
  ProjectOverview overview{std::move(lock), {}};
  // get_ptr gives null for a value that isn't an object, so the type is tested before the pointer
  // is followed; such a value yields no writable drafts.
  if (drafts.is_object())
    for (const auto& [id, record] : *drafts.get_ptr<const Json::object_t*>())
      if (draft_is_writable(access, id)) overview.writable_drafts.push_back(id);
  return overview;
}

Result<std::string, CodeMessageError> mcp_project_view(McpConnection& connection) {
  const auto* workspace = std::get_if<WorkspaceModeScope>(&connection.mode);
  std::optional<std::string> scope;
  if (workspace != nullptr) scope = TRY(path_json_text(workspace->allowed_folder));
  // Declared at this level so that its lock lasts until the function returns. It stays empty when
  // no project is selected, which gives "project":null and an empty "writable_drafts".
  std::optional<ProjectOverview> overview;
  if (connection.selected) overview = TRY(load_project_overview(*connection.selected, connection.write_access));
  // The members in key order, written as they are known; the project's summary straight from
  // its state, under the lock the overview holds.
  std::string text;
  text.reserve(1024);
  text += R"({"draft_edit_mode":)";
  support::append_json_string(text, draft_edit_mode_name(connection.write_access.default_mode));
  text += R"(,"local":true,"mode":)";
  support::append_json_string(text, connection.mode_name());
  text += R"(,"project":)";
  if (overview) {
    support::StringByteSink sink(text);
    // The summary is appended straight to `text`. If writing fails half-way, the error is returned
    // and the unfinished text is discarded with it.
    TRY(write_open_project_world_summary(*connection.selected, sink));
  } else {
    text += "null";
  }
  // In workspace mode the scope stays the allowed folder: with "/w" allowed and "/w/a" open it is
  // "/w". In the other modes it is the selected project's root, or null with no selection.
  if (overview && workspace == nullptr) scope = TRY(path_json_text(connection.selected->root));
  text += R"(,"scope":)";
  if (scope)
    support::append_json_string(text, *scope);
  else
    text += "null";
  text += R"(,"writable_drafts":[)";
  if (overview)
    for (std::size_t i = 0; i < overview->writable_drafts.size(); ++i) {
      if (i > 0) text += ',';
      support::append_json_string(text, overview->writable_drafts[i]);
    }
  text += "]}";
  return text;
}

Result<void, CodeMessageError> verify_registered_selection(McpConnection& connection) {
  if (!connection.registered() || !connection.selected) return {};
  // An error during the check itself, such as a registry that can't be listed, is passed on and
  // leaves the selection in place; only a clear "no" drops it.
  if (TRY(selection_still_registered(connection))) return {};
  connection.drop_selection();
  return std::unexpected(project_not_registered_error());
}

Result<void, CodeMessageError> recheck_registered_selection_after_conflict(McpConnection& connection) {
  if (!connection.registered() || !connection.selected) return {};
  // Compares the ID read from the folder with that of the open session, to notice that another
  // project now stands at the same root. A summary that can't be read is returned as an error and
  // keeps the selection.
  const Json summary = TRY(read_project_summary_unlocked(connection.selected->root));
  const std::string world_id = TRY(open_project_world_id(*connection.selected));
  const std::string* id = support::json_string_member(summary, "id");
  // A summary without a string "id" counts as a different project, so the selection is dropped for
  // that too.
  if (id != nullptr && *id == world_id) return {};
  connection.drop_selection();
  return std::unexpected(project_not_registered_error());
}

}  // namespace vornakel::local_authoring::mcp
