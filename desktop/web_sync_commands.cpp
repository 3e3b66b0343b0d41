// The window's web sync: one action per call on the worker pool, the progress of the one sync
// that changes files registered for the window to poll and cancel, and a cloned or pulled
// project made the open one afterwards.
#include <sys/stat.h>

#include <cerrno>

#include "authoring/sync/web_sync.hpp"
#include "desktop/native_commands.hpp"
#include "desktop/recent_projects.hpp"
#include "desktop/registered/recent_projects_registry.hpp"
#include "platform/webview_app.hpp"
#include "protocol/codec/codec.hpp"
#include "support/clock.hpp"
#include "support/os_error.hpp"

namespace vornakel::desktop {

namespace fs = std::filesystem;
using authoring::WebSyncActionType;

namespace {

constexpr std::string_view clone_picker_title = "ワールドの保存先フォルダを選択";

CommandFailure sync_failure(const authoring::AuthoringClientError& error) {
  return text_failure(web_sync::web_sync_error_message(error));
}

// The folder the action works on: none for the lists, a new folder in the picked one for a
// clone (none when the picker was closed), else the open project's.
Result<std::optional<fs::path>, CommandFailure> sync_folder(DesktopState& state, const authoring::WebSyncAction& action,
                                                            const std::optional<std::string>& project_id,
                                                            platform::Dialogs* dialogs) {
  switch (action.type) {
    case WebSyncActionType::worlds:
    case WebSyncActionType::versions:
      return fs::path();
    case WebSyncActionType::clone: {
      auto chosen = TRY(ask_for_path(*dialogs, {platform::FileDialogKind::select_folder, std::string(clone_picker_title), {}, {}}));
      if (!chosen) return std::nullopt;
      const auto& clone = std::get<authoring::SyncClone>(action.payload);
      return *chosen / (world_folder_name(clone.world_id) + "-" +
                         std::to_string(support::SystemClock::instance().now_unix_millis()));
    }
    default: {
      if (!project_id) return std::unexpected(text_failure("プロジェクトを選択してください。"));
      auto locked = state.lock();
      if (!locked) return std::unexpected(text_failure(locked.error()));
      if (!(*locked)->open_project) return std::unexpected(text_failure("制作フォルダを開いてください。"));
      return (*locked)->open_project->root;
    }
  }
}

// Unlink works without a client, and the status of an unlinked project too.
Result<std::optional<authoring::AuthoringClient>, CommandFailure> sync_client(account::WebAccount& account,
                                                                              const authoring::WebSyncAction& action,
                                                                              const fs::path& folder) {
  if (action.type == WebSyncActionType::unlink) return std::nullopt;
  if (action.type == WebSyncActionType::status) {
    struct stat info {};
    if (::lstat((folder / ".vornakel" / "web-link.json").c_str(), &info) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return std::unexpected(text_failure(support::OsError::from_errno(errno).to_string()));
    }
  }
  auto client = web_sync::web_sync_client_from_account(account);
  if (!client) return std::unexpected(sync_failure(client.error()));
  return std::move(*client);
}

// A cloned project becomes the open one; a pulled one only while it is still the open one.
CommandResult open_synced_project(DesktopState& state, const authoring::WebSyncAction& action, const fs::path& folder,
                                  Json reply) {
  auto session = local_authoring::open_project_session(folder);
  if (!session) return std::unexpected(text_failure(session.error().to_string()));
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  if (action.type == WebSyncActionType::pull &&
      (!(*locked)->open_project || !same_project_path((*locked)->open_project->root, session->root)))
    return reply;
  auto summary = activate_opened_project(**locked, std::move(*session));
  if (!summary) return std::unexpected(text_failure(summary.error()));
  return action.type == WebSyncActionType::clone ? std::move(*summary) : reply;
}

}  // namespace

Result<PreparedCommand, CommandFailure> prepare_desktop_web_sync(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  if (call.invocation.window_label != "main") return std::unexpected(text_failure("プロジェクト画面から操作してください。"));
  Json argument = TRY(value_argument(call, "action"));
  std::optional<std::string> project_id;
  if (argument.is_object()) {
    if (const std::string* id = support::json_string_member(argument, "project_id")) project_id = *id;
    argument.erase("project_id");
  }
  auto action = protocol::codec::read_value<authoring::WebSyncAction>(argument);
  if (!action) return std::unexpected(text_failure("Web連携の操作を確認してください。"));
  // Only a clone asks for a folder.
  platform::SharedDialogs dialogs;
  if (action->type == WebSyncActionType::clone) dialogs = TRY(dialogs_argument(call));

  auto progress = authoring::new_web_sync_progress();
  auto registration = std::make_shared<std::optional<web_sync::WebSyncRegistration>>();
  auto register_sync = [active = call.states.sync, progress, registration,
                        changes = authoring::changes_files(*action)]() -> Result<void, CommandFailure> {
    if (!changes) return {};
    auto begun = web_sync::begin_web_sync(active, progress);
    if (!begun) return std::unexpected(text_failure(begun.error()));
    registration->emplace(std::move(*begun));
    return {};
  };
  auto body = [state, account = call.states.account, action = std::move(*action), project_id, progress, registration,
               dialogs]() -> CommandResult {
    auto result = [&]() -> CommandResult {
      const auto folder = TRY(sync_folder(*state, action, project_id, dialogs.get()));
      if (!folder) return Json();
      const auto client = TRY(sync_client(*account, action, *folder));
      auto reply = authoring::run_web_sync_action(client, *folder, project_id, action, *progress);
      if (!reply) return std::unexpected(sync_failure(reply.error()));
      if (action.type != WebSyncActionType::clone && action.type != WebSyncActionType::pull) return std::move(*reply);
      const fs::path opened = action.type == WebSyncActionType::clone
                                  ? fs::path(*support::json_string_member(*reply, "path"))
                                  : *folder;
      return open_synced_project(*state, action, opened, std::move(*reply));
    }();
    // Cleared before the reply leaves, so a progress poll after it answers null.
    registration->reset();
    return result;
  };
  return PreparedCommand{std::move(body), std::move(register_sync)};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_sync_progress(const CommandCall& call) {
  return PreparedCommand{[active = call.states.sync]() -> CommandResult { return active->progress_json(); }, {}};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_cancel_sync(const CommandCall& call) {
  return PreparedCommand{[active = call.states.sync]() -> CommandResult {
                           active->cancel();
                           return Json();
                         },
                         {}};
}

}  // namespace vornakel::desktop
