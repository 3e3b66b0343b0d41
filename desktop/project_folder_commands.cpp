// desktop_new_project, desktop_open_project and desktop_forget_project: which project folder
// the window works on.
// The desktop data's lock is never held while the folder picker is open or a project is being
// opened, only for the list's re-reading, the activation and the forgetting.
#include "desktop/native_commands.hpp"
#include "desktop/registered/recent_projects_registry.hpp"
#include "platform/webview_app.hpp"
#include "support/clock.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view not_listed_message = "プロジェクト一覧にないフォルダです。フォルダを選び直してください。";
constexpr std::string_view open_picker_title = "ワールドの制作フォルダを開く";
constexpr std::string_view new_picker_title = "ワールドの保存先フォルダを選択";

// The stored path of the listed project that `given` names, after reading the list again.
Result<fs::path, CommandFailure> listed_project_folder(DesktopState& state, const fs::path& given) {
  // `locked` lives until the function returns, so the list can't change between the reload and the
  // search. It is released on return, before the caller opens the folder.
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  if (auto reloaded = reload_recent_projects(**locked); !reloaded) return std::unexpected(text_failure(reloaded.error()));
  for (const auto& entry : (*locked)->recent_projects) {
    // The answer is the stored spelling, not the given one: "/w/town/" finds the entry "/w/town"
    // and returns "/w/town". A path from the front end therefore only selects an entry of the list
    // and is never opened itself.
    if (same_project_path(entry.path, given)) return entry.path;
  }
  return std::unexpected(text_failure(not_listed_message));
}

// The folder the user picks, none when the picker was closed without a choice.
Result<std::optional<fs::path>, CommandFailure> pick_folder(platform::Dialogs& dialogs, std::string_view title) {
  // A closed picker is a value without a path, not a failure, so callers must test it before using
  // it.
  return ask_for_path(dialogs, {platform::FileDialogKind::select_folder, std::string(title), {}, {}});
}

}  // namespace

// With the parent "/w", a folder name of "town" and the time 1700000000000 this gives
// "/w/town-1700000000000". The time keeps a second project of the same name, made at another
// millisecond, out of the first one's folder. Nothing is created here.
fs::path new_project_folder(const fs::path& parent, std::string_view name) {
  return parent / (world_folder_name(name) + "-" + std::to_string(support::SystemClock::instance().now_unix_millis()));
}

// Takes a finished result: the caller creates or opens the project while building the argument,
// before this function takes the lock. A failed session returns before the lock is touched and
// leaves the state as it was.
CommandResult activate_project(DesktopState& state, Result<local_authoring::ProjectSession, CodeMessageError> session) {
  if (!session) return std::unexpected(text_failure(session.error().to_string()));
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  auto summary = activate_opened_project(**locked, std::move(*session));
  if (!summary) return std::unexpected(text_failure(summary.error()));
  return std::move(*summary);
}

// The name is read during prepare, so a call without one fails before a picker appears.
Result<PreparedCommand, CommandFailure> prepare_desktop_new_project(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  platform::SharedDialogs dialogs = TRY(dialogs_argument(call));
  std::string name = TRY(text_argument(call, "name"));
  return PreparedCommand{[state, dialogs, name = std::move(name)]() -> CommandResult {
                           auto parent = TRY(pick_folder(*dialogs, new_picker_title));
                           // JSON null tells the front end that the user cancelled. Nothing has
                           // been written by then.
                           if (!parent) return Json(nullptr);
                           // The new project stays on disk even if it can't be made the open one.
                           return activate_project(*state,
                                                   local_authoring::create_project_session(new_project_folder(*parent, name), name));
                         },
                         nullptr};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_open_project(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  platform::SharedDialogs dialogs = TRY(dialogs_argument(call));
  std::optional<std::string> project_path = TRY(optional_text_argument(call, "projectPath"));
  return PreparedCommand{[state, dialogs, project_path = std::move(project_path)]() -> CommandResult {
                           fs::path folder;
                           // A given path must be on the list. Without one the user picks the
                           // folder, and that choice needs no entry in the list.
                           if (project_path) {
                             folder = TRY(listed_project_folder(*state, fs::path(*project_path)));
                           } else {
                             auto chosen = TRY(pick_folder(*dialogs, open_picker_title));
                             if (!chosen) return Json(nullptr);
                             folder = std::move(*chosen);
                           }
                           // listed_project_folder has released its lock by now, so the folder is
                           // read with no lock held and activate_project takes the lock anew.
                           return activate_project(*state, local_authoring::open_project_session(folder));
                         },
                         nullptr};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_forget_project(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string project_path = TRY(text_argument(call, "projectPath"));
  return PreparedCommand{[state, project_path = std::move(project_path)]() -> CommandResult {
                           // Held through the whole change, up to the end of the body.
                           auto locked = state->lock();
                           if (!locked) return std::unexpected(text_failure(locked.error()));
                           auto forgotten = forget_project_in_state(**locked, fs::path(project_path));
                           if (!forgotten) return std::unexpected(text_failure(forgotten.error()));
                           // Null here means done; in the two commands above it means that the
                           // picker was cancelled.
                           return Json(nullptr);
                         },
                         nullptr};
}

}  // namespace vornakel::desktop
