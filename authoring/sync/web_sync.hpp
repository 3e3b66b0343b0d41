#pragma once
// The web sync actions of a project folder: list the editable web worlds and their versions,
// clone a web version into a new folder, and the status, unlink, pull and push of a linked
// project. One action runs per call; everything lasting is in the project and its link file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/client/authoring_client.hpp"
#include "authoring/client/sync_progress.hpp"
#include "authoring/sync/sync_status.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "protocol/codec/codec.hpp"

namespace vornakel::authoring {

// The service's current default base URL (a build setting): a link recorded with the former
// one is taken over while the client is on this one.
inline constexpr std::string_view current_default_endpoint = VORNAKEL_DEFAULT_ENDPOINT;

struct SyncWorlds {};
struct SyncVersions {
  std::string world_id;
};
struct SyncClone {
  std::string world_id;
  std::optional<std::string> version_id;
};
struct SyncStatus {};
struct SyncUnlink {};
struct SyncPull {
  std::optional<std::string> version_id;
};
struct SyncPush {
  std::optional<std::string> version_id;
  std::optional<std::string> world_id;
  bool create = false;
  std::optional<std::string> expected_latest_version_id;
};
VORNAKEL_RECORD(SyncWorlds, ignore_unknown_keys)
VORNAKEL_RECORD(SyncStatus, ignore_unknown_keys)
VORNAKEL_RECORD(SyncUnlink, ignore_unknown_keys)
VORNAKEL_RECORD(SyncVersions, refuse_unknown_keys, VORNAKEL_FIELD(world_id))
VORNAKEL_RECORD(SyncClone, refuse_unknown_keys, VORNAKEL_FIELD(world_id), VORNAKEL_FIELD(version_id, optional))
VORNAKEL_RECORD(SyncPull, refuse_unknown_keys, VORNAKEL_FIELD(version_id, optional))
VORNAKEL_RECORD(SyncPush, refuse_unknown_keys, VORNAKEL_FIELD(version_id, optional),
                VORNAKEL_FIELD(world_id, optional), VORNAKEL_FIELD(create, defaulted),
                VORNAKEL_FIELD(expected_latest_version_id, optional))

enum class WebSyncActionType { worlds, versions, clone, status, unlink, pull, push };
struct WebSyncAction : protocol::codec::TaggedValue<WebSyncActionType, SyncWorlds, SyncVersions, SyncClone,
                                                     SyncStatus, SyncUnlink, SyncPull, SyncPush> {};
VORNAKEL_TAGGED(WebSyncAction, "type",
                VORNAKEL_VARIANT("worlds", SyncWorlds),
                VORNAKEL_VARIANT("versions", SyncVersions),
                VORNAKEL_VARIANT("clone", SyncClone),
                VORNAKEL_VARIANT("status", SyncStatus),
                VORNAKEL_VARIANT("unlink", SyncUnlink),
                VORNAKEL_VARIANT("pull", SyncPull),
                VORNAKEL_VARIANT("push", SyncPush))

// Clone, unlink, pull and push change files; only one of them may run at a time.
bool changes_files(const WebSyncAction& action);

// How the wait for an export job passes: a monotonic clock in milliseconds and the pause
// between two job queries. Tests pass their own.
struct SyncTiming {
  std::function<std::uint64_t()> now_millis;
  std::function<void(std::uint64_t millis)> sleep_millis;
  // Where a pull and a push keep their temporary folder.
  std::function<std::filesystem::path()> temp_folder;
  static const SyncTiming& system();
};

// The private folder of a pull or a push in the temporary folder: this prefix and six random
// characters, held while the action runs. A folder a killed action left is removed by the next
// pull or push (on any project), before it makes its own; one a running action holds stays.
inline constexpr std::string_view kSyncFolderPrefix = ".vornakel-sync-";
Result<local_authoring::archive::PendingFolder, AuthoringClientError> create_sync_folder(const SyncTiming& timing);

struct WebWorldEntry {
  std::string id;
  std::string name;
};

// The signed-in user as the service reports it, with what the action works through.
struct CurrentUser {
  std::string id;
  const AuthoringClient& client;
  SyncProgress& progress;
  const SyncTiming& timing;
};

Result<Json, AuthoringClientError> run_web_sync_action(const std::optional<AuthoringClient>& client,
                                                       const std::filesystem::path& folder,
                                                       const std::optional<std::string>& selected_project_id,
                                                       const WebSyncAction& action, SyncProgress& progress,
                                                       const SyncTiming& timing = SyncTiming::system());

Result<std::string, AuthoringClientError> fetch_current_web_user(const std::optional<AuthoringClient>& client,
                                                                 SyncProgress& progress);
Result<std::vector<WebWorldEntry>, AuthoringClientError> list_web_worlds(const AuthoringClient& client);
Result<WebWorldState, AuthoringClientError> fetch_web_world_for_sync(const AuthoringClient& client,
                                                                     std::string_view world_id);
Result<void, AuthoringClientError> check_web_account_base_url(const CurrentUser& user, Link& link,
                                                              std::string_view project_id);
Link new_web_link(const CurrentUser& user, std::string_view project_id);

}  // namespace vornakel::authoring
