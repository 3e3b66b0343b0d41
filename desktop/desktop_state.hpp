#pragma once
// The authoring application's desktop data: the recent-projects list, its file and the open
// project, behind one mutex, with the process's activity lock beside it. Native commands and
// the asset scheme reach the open project only through here.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "desktop/activity_lock.hpp"
#include "desktop/recent_projects.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

struct DesktopData {
  RecentProjects recent_projects;  // most recent first
  std::filesystem::path recent_projects_file;
  std::optional<local_authoring::ProjectSession> open_project;
};

class DesktopState;
using SharedDesktopState = std::shared_ptr<DesktopState>;

// The held lock. A holder that leaves by an exception marks the state broken, and every later
// user is refused, since the data may be half-changed.
class LockedDesktopState {
 public:
  LockedDesktopState(LockedDesktopState&&) noexcept = default;
  ~LockedDesktopState();
  DesktopData& operator*() const { return *data_; }
  DesktopData* operator->() const { return data_; }

 private:
  friend class DesktopState;
  LockedDesktopState(std::unique_lock<std::mutex> lock, DesktopData* data, bool* broken)
      : lock_(std::move(lock)), data_(data), broken_(broken), exceptions_(std::uncaught_exceptions()) {}
  std::unique_lock<std::mutex> lock_;
  DesktopData* data_;
  bool* broken_;
  int exceptions_;
};

class DesktopState {
 public:
  DesktopState(DesktopData data, SharedActivityLock activity)
      : data_(std::move(data)), activity_(std::move(activity)) {}
  const SharedActivityLock& activity() const { return activity_; }

  // Waits for the mutex; fails with the broken-state text after a failed holder.
  Result<LockedDesktopState, std::string> lock();

 private:
  std::mutex mutex_;
  bool broken_ = false;
  DesktopData data_;
  SharedActivityLock activity_;
};

// Makes a project just opened or created the open one: its scene library set beside the
// recent-projects file, remembered first in the list. Returns its world summary. On failure
// the session is closed and the data keeps its project and list.
Result<Json, std::string> activate_opened_project(DesktopData& data, local_authoring::ProjectSession session);

// Reads the list again from its file under its lock; on success it replaces the data's list.
Result<void, std::string> reload_recent_projects(DesktopData& data);

// Removes the project from the list; when it is the open project, closes it.
Result<void, std::string> forget_project_in_state(DesktopData& data, const std::filesystem::path& project);

// The start-up step of the authoring window: the list read from `app_data_folder`, and the
// project of the first "--project" argument opened (`args` are the arguments after the
// program name).
Result<DesktopData, std::string> desktop_setup(std::span<const std::string> args,
                                               const std::optional<std::filesystem::path>& app_data_folder);

}  // namespace vornakel::desktop
