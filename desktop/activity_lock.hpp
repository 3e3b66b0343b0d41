#pragma once
// The activity lock: every running instance (window, MCP server, capture child) holds
// runtime/activity.lock shared; installing an update holds it and runtime/startup.lock
// exclusively. Within a process it also counts the native commands that are running, so an
// install never starts under a save or a read, and no command starts during an install.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/files.hpp"
#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

struct ActivityError {
  std::string code;
  std::string message;
  // What start-up writes and shows: the message alone.
  const std::string& display_text() const { return message; }
  friend bool operator==(const ActivityError&, const ActivityError&) = default;
};

ActivityError update_in_progress_error();
ActivityError update_busy_error();
ActivityError other_instances_running_error();

class ActivityLock;
using SharedActivityLock = std::shared_ptr<ActivityLock>;

// One per process; the shared lock on activity.lock lasts as long as the last holder.
class ActivityLock {
 public:
  ActivityLock(std::filesystem::path runtime_folder, support::FileDescriptor activity_file)
      : runtime_folder_(std::move(runtime_folder)), activity_file_(std::move(activity_file)) {}
  ActivityLock(const ActivityLock&) = delete;
  ActivityLock& operator=(const ActivityLock&) = delete;

  const std::filesystem::path& runtime_folder() const { return runtime_folder_; }

 private:
  friend class CommandActivity;
  friend class UpdateInstallGuard;
  friend Result<class CommandActivity, ActivityError> begin_command_activity(const SharedActivityLock&);
  friend Result<class UpdateInstallGuard, ActivityError> lock_for_update_install(const SharedActivityLock&);

  std::filesystem::path runtime_folder_;
  // The two mutexes are never held together.
  std::mutex file_mutex_;
  support::FileDescriptor activity_file_;
  std::mutex state_mutex_;
  bool updating_ = false;
  std::uint64_t running_commands_ = 0;
};

// The token of one counted command; letting it go ends the count.
class CommandActivity {
 public:
  CommandActivity(CommandActivity&& other) noexcept = default;
  CommandActivity& operator=(CommandActivity&& other) noexcept;
  ~CommandActivity() { end(); }

 private:
  friend Result<CommandActivity, ActivityError> begin_command_activity(const SharedActivityLock&);
  explicit CommandActivity(SharedActivityLock lock) : lock_(std::move(lock)) {}
  void end();
  SharedActivityLock lock_;
};

// Held while an update installs; letting it go returns the process to its shared lock.
class UpdateInstallGuard {
 public:
  UpdateInstallGuard(UpdateInstallGuard&& other) noexcept = default;
  UpdateInstallGuard& operator=(UpdateInstallGuard&& other) noexcept;
  ~UpdateInstallGuard() { release(); }

 private:
  friend Result<UpdateInstallGuard, ActivityError> lock_for_update_install(const SharedActivityLock&);
  explicit UpdateInstallGuard(SharedActivityLock lock) : lock_(std::move(lock)) {}
  void release();
  support::FileDescriptor startup_file_;
  SharedActivityLock lock_;
  bool holds_activity_exclusively_ = false;
};

// Takes the lock for this process in runtime/ of the per-user local application data folder.
Result<SharedActivityLock, ActivityError> acquire_activity_lock();
// The same in a given runtime folder (created with its missing parents).
Result<SharedActivityLock, ActivityError> acquire_activity_lock_in(const std::filesystem::path& runtime_folder);

Result<CommandActivity, ActivityError> begin_command_activity(const SharedActivityLock& lock);
void end_command_activity(CommandActivity activity);

Result<UpdateInstallGuard, ActivityError> lock_for_update_install(const SharedActivityLock& lock);
void release_update_install(UpdateInstallGuard guard);

// Opens (creating, keeping content) a lock file; a folder or a link in its place is refused.
Result<support::FileDescriptor, ActivityError> open_lock_file(const std::filesystem::path& path);
ActivityError acquire_activity_lock_error(const support::OsError& error);

}  // namespace vornakel::desktop
