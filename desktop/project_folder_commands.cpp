// desktop_open_project and desktop_forget_project: which project folder the window works on.
// The desktop data's lock is never held while the folder picker is open or a project is being
// opened, only for the list's re-reading, the activation and the forgetting.
#include "desktop/native_commands.hpp"
#include "platform/webview_app.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view not_listed_message = "プロジェクト一覧にないフォルダです。フォルダを選び直してください。";
constexpr std::string_view open_picker_title = "ワールドの制作フォルダを開く";

// The stored path of the listed project that `given` names, after reading the list again.
Result<fs::path, CommandFailure> listed_project_folder(DesktopState& state, const fs::path& given) {
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  if (auto reloaded = reload_recent_projects(**locked); !reloaded) return std::unexpected(text_failure(reloaded.error()));
  for (const auto& entry : (*locked)->recent_projects) {
    if (same_project_path(entry.path, given)) return entry.path;
  }
  return std::unexpected(text_failure(not_listed_message));
}

CommandResult open_and_activate(DesktopState& state, const fs::path& folder) {
  auto session = local_authoring::open_project_session(folder);
  if (!session) return std::unexpected(text_failure(session.error().to_string()));
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  auto summary = activate_opened_project(**locked, std::move(*session));
  if (!summary) return std::unexpected(text_failure(summary.error()));
  return std::move(*summary);
}

}  // namespace

Result<PreparedCommand, CommandFailure> prepare_desktop_open_project(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::optional<std::string> project_path = TRY(optional_text_argument(call, "projectPath"));
  return PreparedCommand{[state, project_path = std::move(project_path)]() -> CommandResult {
                           fs::path folder;
                           if (project_path) {
                             folder = TRY(listed_project_folder(*state, fs::path(*project_path)));
                           } else {
                             auto chosen = platform::choose_folder(std::string(open_picker_title));
                             if (!chosen) return std::unexpected(text_failure(chosen.error()));
                             if (!*chosen) return Json(nullptr);
                             folder = std::move(**chosen);
                           }
                           return open_and_activate(*state, folder);
                         },
                         nullptr};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_forget_project(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string project_path = TRY(text_argument(call, "projectPath"));
  return PreparedCommand{[state, project_path = std::move(project_path)]() -> CommandResult {
                           auto locked = state->lock();
                           if (!locked) return std::unexpected(text_failure(locked.error()));
                           auto forgotten = forget_project_in_state(**locked, fs::path(project_path));
                           if (!forgotten) return std::unexpected(text_failure(forgotten.error()));
                           return Json(nullptr);
                         },
                         nullptr};
}

}  // namespace vornakel::desktop
