/*
 * Keeps the desktop data behind its mutex and keeps the recent-projects file, the list in memory
 * and the open project in step. The functions that take a DesktopData do not lock the state
 * themselves: the caller holds it through DesktopState::lock, or owns the data alone, as
 * desktop_setup does. Changes go to the file first and to memory only once that has succeeded.
 */
#include "desktop/desktop_state.hpp"

#include <algorithm>

#include "local_authoring/project/project_summary.hpp"

namespace vornakel::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view broken_state_message = "制作データの処理に失敗しました。アプリを開き直してください。";

// The list as its file holds it now, read under its lock.
Result<RecentProjects, std::string> read_recent_projects_locked(const fs::path& file) {
  // The read's result is kept whole rather than unwrapped, so the lock is released explicitly
  // whether the read succeeded or failed.
  auto lock = TRY(lock_recent_projects(file));
  auto list = read_recent_projects(file);
  lock.release();
  return list;
}

}  // namespace

// Compares with the count taken when the lock was acquired, so a holder created during unwinding
// (count 1) that leaves normally (still 1) breaks nothing. A moved-from holder owns no lock and is
// skipped. The flag is written while the mutex is still held, since lock_ is released only after
// this body.
LockedDesktopState::~LockedDesktopState() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) *broken_ = true;
}

Result<LockedDesktopState, std::string> DesktopState::lock() {
  std::unique_lock lock(mutex_);
  // Nothing sets the flag back, so a broken state stays refused for the rest of its life.
  if (broken_) return std::unexpected(std::string(broken_state_message));
  return LockedDesktopState(std::move(lock), &data_, &broken_);
}

Result<Json, std::string> activate_opened_project(DesktopData& data, local_authoring::ProjectSession session) {
  const fs::path folder = data.recent_projects_file.parent_path();
  if (data.recent_projects_file.empty() || folder.empty()) return std::unexpected(std::string("ライブラリの保存先が不正です。"));
  session.scene_library_folder = folder / "scene-library";
  Json summary = local_authoring::open_project_world_summary(session);
  const std::string* path = support::json_string_member(summary, "path");
  if (path == nullptr) return std::unexpected(std::string("制作フォルダを取得できません。"));
  const std::string* id = support::json_string_member(summary, "id");
  const std::string* name = support::json_string_member(summary, "name");
  // A missing id or name gets a stand-by value, but a missing path was refused above. The strings
  // are copied here, so the pointers into the summary are not needed afterwards.
  RegisteredProject entry{id != nullptr ? *id : "", name != nullptr ? *name : "ワールド", fs::path(*path)};
  data.recent_projects = TRY(remember_recent_project(data.recent_projects_file, std::move(entry)));
  data.open_project = std::move(session);
  return summary;
}

Result<void, std::string> reload_recent_projects(DesktopData& data) {
  data.recent_projects = TRY(read_recent_projects_locked(data.recent_projects_file));
  return {};
}

Result<void, std::string> forget_project_in_state(DesktopData& data, const fs::path& project) {
  data.recent_projects = TRY(forget_recent_project(data.recent_projects_file, project));
  // Reached only when the list was updated; a failure above leaves the project open.
  if (data.open_project && same_project_path(data.open_project->root, project)) data.open_project.reset();
  return {};
}

Result<DesktopData, std::string> desktop_setup(std::span<const std::string> args,
                                               const std::optional<fs::path>& app_data_folder) {
  if (!app_data_folder) return std::unexpected(std::string("制作ツールの保存先が見つかりません。"));
  DesktopData data;
  data.recent_projects_file = *app_data_folder / "recent-projects.json";
  // An unreadable list never stops start-up: the window starts with an empty one.
  if (auto list = read_recent_projects_locked(data.recent_projects_file)) data.recent_projects = std::move(*list);

  // Only an argument equal to "--project" matches, not "--project=folder".
  const auto flag = std::find(args.begin(), args.end(), std::string("--project"));
  if (flag == args.end()) return data;
  if (std::next(flag) == args.end()) return std::unexpected(std::string("--project requires a folder"));
  auto list = read_recent_projects_locked(data.recent_projects_file);
  // Without the list the project can't be recorded, so the window starts without it.
  if (!list) return data;
  data.recent_projects = std::move(*list);
  auto session = local_authoring::open_project_session(fs::path(*std::next(flag)));
  // Unlike an unreadable list, a project that can't be opened ends the start-up.
  if (!session) return std::unexpected(session.error().to_string());
  TRY(activate_opened_project(data, std::move(*session)));
  return data;
}

}  // namespace vornakel::desktop
