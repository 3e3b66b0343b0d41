/*
 * Runs one sync action from start to end. run_web_sync_action splits them: worlds, versions and
 * clone need no open project, while status, unlink, pull and push work on a project folder through
 * its link file. Before any request about a web world the login is checked, which also proves that
 * there is a client to dereference. A project action collects the handle, local versions and link
 * in one LinkedProject, with the web state beside it. Clone builds a complete project, link
 * included, in a staging folder and moves it to the destination last.
 */
#include "authoring/sync/web_sync.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "authoring/config/authoring_config.hpp"
#include "authoring/sync/pull.hpp"
#include "authoring/sync/push.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/version_import/web_version_import.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "support/files.hpp"

namespace vornakel::authoring {

namespace fs = std::filesystem;

namespace {

AuthoringClientError not_empty_error() {
  return new_authoring_error("directory_not_empty", "保存先は空のフォルダか新しいフォルダを選んでください。");
}

Json world_list_json(const std::vector<WebWorldEntry>& worlds) {
  Json out = Json::array();
  for (const auto& world : worlds) out.push_back(Json{{"id", world.id}, {"name", world.name}});
  return out;
}

Json version_list_json(const std::vector<Item>& versions) {
  Json out = Json::array();
  for (const auto& version : versions) out.push_back(item_json(version));
  return out;
}

// Whether the destination exists; when it does, it must be an empty plain folder.
Result<bool, AuthoringClientError> check_clone_destination(const fs::path& destination) {
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link to an empty folder is refused by the
  // directory check below.
  if (::lstat(destination.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(authoring_io_error());
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(not_empty_error());
  std::error_code error;
  fs::directory_iterator entries(destination, error);
  if (error) return std::unexpected(authoring_io_error());
  if (entries != fs::directory_iterator()) return std::unexpected(not_empty_error());
  return true;
}

// The destination, the edit right and the version are checked before the archive is downloaded.
// The files then grow under the staging folder, so an error before the final move leaves the
// destination as it was.
Result<Json, AuthoringClientError> clone_web_world(const CurrentUser& user, const fs::path& destination,
                                                   const SyncClone& clone) {
  namespace archive = local_authoring::archive;
  const fs::path parent = archive::parent_folder_of(destination);
  const bool existed = TRY(check_clone_destination(destination));
  const WebWorldState state = TRY(fetch_web_world_for_sync(user.client, clone.world_id));
  const Item version = TRY(select_web_version(state, clone.version_id));

  // A clone stages like an import into a new folder: a killed one leaves only this folder,
  // which the next import or clone into the parent removes.
  archive::remove_abandoned_staging(parent, archive::kImportFolderPrefix);
  auto temp = archive::PendingFolder::create(parent, archive::kImportFolderPrefix);
  if (!temp) return std::unexpected(authoring_io_error());
  const std::string source_key = TRY(pull_web_version(user, state.world.id, version.id, temp->path() / "world.zip"));
  const fs::path staged = temp->path() / "project";
  auto imported = local_authoring::import_web_version_into_new_folder(temp->path() / "world.zip", staged, source_key,
                                                                      version.name);
  if (!imported) return std::unexpected(project_error_to_authoring_error(imported.error()));
  Json summary = local_authoring::open_project_world_summary(imported->first);
  const std::string* project_id = support::json_string_member(summary, "id");
  if (project_id == nullptr) return std::unexpected(invalid_response_error());

  // The link belongs to the project just created by the import, so its project_id comes from the
  // staged summary, not from the web world.
  Link link = new_web_link(user, *project_id);
  link.world_id = clone.world_id;
  link.pairs.push_back(Pair{imported->second, version.id, PairDirection::download});
  {
    // The link is written while the project is still staged, so both arrive with the same move.
    // The block ends the handle, and its lock, before the folder is moved.
    auto handle = TRY(open_web_link(staged, true));
    TRY(write_web_link(handle, link));
  }
  { auto closed = std::move(imported->first); }

  auto moved = local_authoring::move_import_into_place(staged, *temp, {parent, destination, existed});
  if (!moved) {
    // The two codes handled here get texts about paths and the chosen folder, where the general
    // conversion would speak of the project folder or pass the message on.
    if (moved.error().code == "io_error") return std::unexpected(authoring_io_error());
    if (moved.error().code == "directory_not_empty") return std::unexpected(not_empty_error());
    return std::unexpected(project_error_to_authoring_error(moved.error()));
  }
  summary["path"] = moved->string();
  return summary;
}

Result<Json, AuthoringClientError> run_without_project(const std::optional<AuthoringClient>& client,
                                                       const fs::path& folder, const WebSyncAction& action,
                                                       SyncProgress& progress, const SyncTiming& timing) {
  const std::string user_id = TRY(fetch_current_web_user(client, progress));
  const CurrentUser user{user_id, *client, progress, timing};
  if (action.type == WebSyncActionType::worlds) return world_list_json(TRY(list_web_worlds(*client)));
  if (const auto* versions = std::get_if<SyncVersions>(&action.payload))
    return version_list_json(TRY(fetch_web_world_for_sync(*client, versions->world_id)).versions);
  return clone_web_world(user, folder, std::get<SyncClone>(action.payload));
}

Result<Json, AuthoringClientError> run_on_project(const std::optional<AuthoringClient>& client,
                                                  const fs::path& folder,
                                                  const std::optional<std::string>& selected_project_id,
                                                  const WebSyncAction& action, SyncProgress& progress,
                                                  const SyncTiming& timing) {
  LinkedProject project;
  project.folder = folder;
  // Status runs without the lock, so it can answer while another action holds it. For the rest the
  // lock comes before the summary and link are read, so no other sync action changes them in
  // between.
  project.handle = TRY(open_web_link(folder, action.type != WebSyncActionType::status));
  auto summary = local_authoring::read_project_summary_unlocked(folder);
  if (!summary) return std::unexpected(project_error_to_authoring_error(summary.error()));
  const std::string* project_id = support::json_string_member(*summary, "id");
  if (project_id == nullptr) return std::unexpected(invalid_response_error());
  if (selected_project_id && *selected_project_id != *project_id)
    return std::unexpected(
        new_authoring_error("invalid_request", "選択中のプロジェクトが変わりました。開き直してください。"));
  project.local_versions = TRY(parse_version_list(*summary));

  const auto status_with_drafts = [&](const std::optional<WebWorldState>& state) {
    Json status = build_sync_status(project.local_versions, project.link, state);
    const Json* drafts = support::json_member(*summary, "drafts");
    status["local_drafts"] = drafts != nullptr ? *drafts : Json();
    return status;
  };
  // Unlink comes before the link is parsed and before any request, so it works logged out, under
  // another account or with a link file whose text is broken.
  if (action.type == WebSyncActionType::unlink) {
    TRY(remove_web_link(project.handle));
    return build_sync_status(project.local_versions, std::nullopt, std::nullopt);
  }
  project.link = TRY(read_web_link(project.handle));
  // An unlinked project gets its status without a login or a network call.
  if (!project.link && action.type == WebSyncActionType::status) return status_with_drafts(std::nullopt);

  const std::string user_id = TRY(fetch_current_web_user(client, progress));
  const CurrentUser user{user_id, *client, progress, timing};
  // A first push starts from this link in memory; it is not stored here. A pull gets one too, but
  // stops below for want of a world.
  if (!project.link) project.link = new_web_link(user, *project_id);
  TRY(check_web_account_base_url(user, *project.link, *project_id));
  std::optional<WebWorldState> state;
  // This fetch also enforces the edit right, so a push to a linked world without it stops here,
  // even though the state itself is not passed on.
  if (project.link->world_id) state = TRY(fetch_web_world_for_sync(*client, *project.link->world_id));

  if (action.type == WebSyncActionType::status) return status_with_drafts(state);
  if (const auto* pull = std::get_if<SyncPull>(&action.payload)) {
    if (!state)
      return std::unexpected(new_authoring_error("invalid_request", "先にWeb版のワールドと連携してください。"));
    return pull_into_linked_project(user, project, *state, pull->version_id);
  }
  return push_web_version(user, project, std::get<SyncPush>(action.payload));
}

}  // namespace

// The default covers worlds, versions and status. An action type added later counts as not
// changing files until it is listed here.
bool changes_files(const WebSyncAction& action) {
  switch (action.type) {
    case WebSyncActionType::clone:
    case WebSyncActionType::unlink:
    case WebSyncActionType::pull:
    case WebSyncActionType::push:
      return true;
    default:
      return false;
  }
}

const SyncTiming& SyncTiming::system() {
  static const SyncTiming timing{
      [] {
        // The steady clock never goes backwards, but its start is arbitrary, so only differences
        // between two readings mean something.
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
      },
      [](std::uint64_t millis) { std::this_thread::sleep_for(std::chrono::milliseconds(millis)); },
      [] {
        std::error_code error;
        fs::path folder = fs::temp_directory_path(error);
        return error ? fs::path("/tmp") : folder;
      }};
  return timing;
}

Result<local_authoring::archive::PendingFolder, AuthoringClientError> create_sync_folder(const SyncTiming& timing) {
  namespace archive = local_authoring::archive;
  const fs::path parent = timing.temp_folder();
  // Clears out what earlier runs left under this prefix before adding a new folder; the other
  // order could put the new folder within reach of the sweep.
  archive::remove_abandoned_staging(parent, kSyncFolderPrefix);
  auto folder = archive::PendingFolder::create(parent, kSyncFolderPrefix);
  if (!folder) return std::unexpected(authoring_io_error());
  return std::move(*folder);
}

Result<Json, AuthoringClientError> run_web_sync_action(const std::optional<AuthoringClient>& client,
                                                       const fs::path& folder,
                                                       const std::optional<std::string>& selected_project_id,
                                                       const WebSyncAction& action, SyncProgress& progress,
                                                       const SyncTiming& timing) {
  switch (action.type) {
    case WebSyncActionType::worlds:
    case WebSyncActionType::versions:
    case WebSyncActionType::clone:
      return run_without_project(client, folder, action, progress, timing);
    default:
      return run_on_project(client, folder, selected_project_id, action, progress, timing);
  }
}

// Gives the id of the logged-in account. A missing client, a reply without a user, an empty id and
// a guest all end in the same login_required error; a failed request keeps its own error.
Result<std::string, AuthoringClientError> fetch_current_web_user(const std::optional<AuthoringClient>& client,
                                                                 SyncProgress& progress) {
  TRY(progress.check_cancelled());
  if (!client) return std::unexpected(login_required_error());
  const Json reply = TRY(send_authoring_request(*client, "GET", "/api/auth/me"));
  const Json* user = support::json_member(reply, "user");
  if (user == nullptr || !user->is_object()) return std::unexpected(login_required_error());
  const std::string* id = support::json_string_member(*user, "id");
  if (id == nullptr || id->empty() || support::json_bool_member(*user, "guest") == true)
    return std::unexpected(login_required_error());
  return *id;
}

Result<std::vector<WebWorldEntry>, AuthoringClientError> list_web_worlds(const AuthoringClient& client) {
  const Json reply = TRY(send_authoring_request(client, "GET", "/api/worlds"));
  if (!reply.is_array()) return std::unexpected(new_authoring_error("invalid_request", "ワールド一覧の応答が不正です。"));
  std::vector<WebWorldEntry> worlds;
  std::set<std::string> seen;
  for (const Json& element : reply) {
    const std::string* id = element.is_object() ? support::json_string_member(element, "id") : nullptr;
    if (id == nullptr || !is_valid_web_id(*id))
      return std::unexpected(new_authoring_error("invalid_request", "ワールド一覧のIDが不正です。"));
    // A repeated id is skipped before the detail request, so a world is asked about and listed at
    // most once.
    if (!seen.insert(*id).second) continue;
    Json record = element;
    // A list entry may lack can_edit or deny it; only then is the world's own record fetched and
    // used instead. With A marked true and B unmarked, one extra request is made, for B.
    if (support::json_bool_member(element, "can_edit") != true) {
      auto detail = send_authoring_request(client, "GET", "/api/worlds/" + *id);
      if (!detail) {
        // With 403 or 404 just this world is left out; any other error fails the whole list.
        if (detail.error().status == 403 || detail.error().status == 404) continue;
        return std::unexpected(detail.error());
      }
      record = std::move(*detail);
    }
    if (support::json_bool_member(record, "can_edit") != true) continue;
    const std::string* name = support::json_string_member(record, "name");
    worlds.push_back(WebWorldEntry{*id, name != nullptr ? *name : *id});
  }
  return worlds;
}

Result<WebWorldState, AuthoringClientError> fetch_web_world_for_sync(const AuthoringClient& client,
                                                                     std::string_view world_id) {
  // The id becomes part of the request path, so its form is checked first.
  if (!is_valid_web_id(world_id))
    return std::unexpected(new_authoring_error("invalid_request", "ワールドIDを確認してください。"));
  const Json reply = TRY(send_authoring_request(client, "GET", "/api/worlds/" + std::string(world_id)));
  const std::string* id = support::json_string_member(reply, "id");
  // A reply about another world is refused here; its versions would otherwise be paired under the
  // wrong world id.
  if (id == nullptr || *id != world_id) return std::unexpected(invalid_response_error());
  if (support::json_bool_member(reply, "can_edit") != true)
    return std::unexpected(new_authoring_error("permission_denied", "ワールドの編集権限がありません。"));
  return parse_web_world_state(reply);
}

Result<void, AuthoringClientError> check_web_account_base_url(const CurrentUser& user, Link& link,
                                                              std::string_view project_id) {
  if (link.user_id != user.id || link.project_id != project_id) return std::unexpected(account_mismatch_error());
  const std::string& endpoint = user.client.config.endpoint;
  // A link stored with the former default endpoint stays valid when the client uses the current
  // one. It is updated in memory only and reaches the file with the next write of this link. The
  // reverse case, a current link with a client on the former endpoint, is an account mismatch.
  if (link.endpoint == former_default_endpoint && endpoint == current_default_endpoint) {
    link.endpoint = endpoint;
    return {};
  }
  if (link.endpoint != endpoint) return std::unexpected(account_mismatch_error());
  return {};
}

Link new_web_link(const CurrentUser& user, std::string_view project_id) {
  // Values go by position: project, endpoint, user. All three are strings, so a swap would still
  // compile.
  return Link{std::string(project_id), user.client.config.endpoint, user.id, std::nullopt, {}, std::nullopt};
}

}  // namespace vornakel::authoring
