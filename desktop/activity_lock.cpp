#include "desktop/activity_lock.hpp"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "desktop/app_identity.hpp"
#include "platform/user_folders.hpp"
#include "support/saturating.hpp"

namespace vornakel::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view update_in_progress_message =
    "アプリのインストール・更新中です。完了してから起動してください。";
constexpr std::string_view state_unknown_message =
    "アプリの実行状態を確認できません。アクセス権を確認して起動し直してください。";

ActivityError activity_error(std::string_view message) {
  return ActivityError{"activity_error", std::string(message)};
}

// flock on an open descriptor: a shared/exclusive lock, waiting or not, or LOCK_UN.
Result<void, int> flock_fd(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return {};
}

// Another instance holds startup.lock only for the few steps of its own start check. Giving it
// a moment keeps two instances started together (two MCP servers of one AI application, say)
// from refusing each other as if an update were running; an install holds the file far longer.
constexpr int startup_lock_attempts = 50;
constexpr auto startup_lock_retry_pause = std::chrono::milliseconds(10);

Result<void, int> lock_startup_file(int fd) {
  for (int attempt = 1;; ++attempt) {
    auto locked = flock_fd(fd, LOCK_EX | LOCK_NB);
    if (locked || locked.error() != EWOULDBLOCK || attempt == startup_lock_attempts) return locked;
    std::this_thread::sleep_for(startup_lock_retry_pause);
  }
}

}  // namespace

ActivityError update_in_progress_error() {
  return ActivityError{"update_in_progress", std::string(update_in_progress_message)};
}
ActivityError update_busy_error() {
  return ActivityError{"update_busy", "保存や読み込みを完了してから更新してください。"};
}
ActivityError other_instances_running_error() {
  return ActivityError{"other_instances_running", "他の制作ツールやAI接続を終了してから更新してください。"};
}

ActivityError acquire_activity_lock_error(const support::OsError& error) {
  // What the system calls a sharing or lock violation shows up here as a busy lock.
  if (error.code == EWOULDBLOCK) return update_in_progress_error();
  return activity_error(state_unknown_message);
}

Result<support::FileDescriptor, ActivityError> open_lock_file(const fs::path& path) {
  auto kind = support::file_kind_no_follow(path);
  if (kind && (*kind == support::FileKind::directory || *kind == support::FileKind::symlink)) {
    return std::unexpected(update_in_progress_error());
  }
  auto fd = support::open_no_follow(path, O_RDWR | O_CREAT, 0644);
  if (!fd) return std::unexpected(acquire_activity_lock_error(fd.error()));
  return std::move(*fd);
}

Result<SharedActivityLock, ActivityError> acquire_activity_lock() {
  auto local = platform::local_app_data_folder(application_identifier);
  if (!local) return std::unexpected(activity_error("アプリの設定フォルダを取得できません。"));
  return acquire_activity_lock_in(platform::runtime_folder(*local));
}

Result<SharedActivityLock, ActivityError> acquire_activity_lock_in(const fs::path& runtime) {
  // The runtime folder itself is made with mkdir, so a link standing in its place (also a
  // dangling one) is found by the check below rather than followed.
  if (runtime.has_parent_path()) {
    if (auto made = support::create_private_folders(runtime.parent_path()); !made) {
      return std::unexpected(acquire_activity_lock_error(made.error()));
    }
  }
  if (::mkdir(runtime.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(acquire_activity_lock_error(support::OsError::from_errno(errno)));
  }
  auto kind = support::file_kind_no_follow(runtime);
  if (!kind) return std::unexpected(acquire_activity_lock_error(kind.error()));
  if (*kind == support::FileKind::symlink) return std::unexpected(update_in_progress_error());

  auto startup = TRY(open_lock_file(runtime / "startup.lock"));
  if (!lock_startup_file(startup.get())) return std::unexpected(update_in_progress_error());
  auto activity = TRY(open_lock_file(runtime / "activity.lock"));
  if (!flock_fd(activity.get(), LOCK_SH | LOCK_NB)) return std::unexpected(update_in_progress_error());
  startup = support::FileDescriptor();  // closing gives up the exclusive lock
  return std::make_shared<ActivityLock>(runtime, std::move(activity));
}

Result<CommandActivity, ActivityError> begin_command_activity(const SharedActivityLock& lock) {
  std::lock_guard state(lock->state_mutex_);
  if (lock->updating_) return std::unexpected(update_in_progress_error());
  lock->running_commands_ = support::sat_add(lock->running_commands_, std::uint64_t{1});
  return CommandActivity(lock);
}

CommandActivity& CommandActivity::operator=(CommandActivity&& other) noexcept {
  if (this != &other) {
    end();
    lock_ = std::move(other.lock_);
  }
  return *this;
}

void CommandActivity::end() {
  if (!lock_) return;
  {
    std::lock_guard state(lock_->state_mutex_);
    if (!lock_->updating_) lock_->running_commands_ = support::sat_sub(lock_->running_commands_, 1);
  }
  lock_.reset();
}

void end_command_activity(CommandActivity activity) { (void)activity; }

Result<UpdateInstallGuard, ActivityError> lock_for_update_install(const SharedActivityLock& lock) {
  {
    std::lock_guard state(lock->state_mutex_);
    if (lock->updating_ || lock->running_commands_ != 0) return std::unexpected(update_busy_error());
    lock->updating_ = true;
  }
  // From here on, a failure drops the guard, which resets `updating`.
  UpdateInstallGuard guard(lock);
  guard.startup_file_ = TRY(open_lock_file(lock->runtime_folder_ / "startup.lock"));
  if (!flock_fd(guard.startup_file_.get(), LOCK_EX | LOCK_NB)) {
    guard.startup_file_ = support::FileDescriptor();
    return std::unexpected(other_instances_running_error());
  }
  std::lock_guard file(lock->file_mutex_);
  const int fd = lock->activity_file_.get();
  if (auto unlocked = flock_fd(fd, LOCK_UN); !unlocked) {
    return std::unexpected(acquire_activity_lock_error(support::OsError::from_errno(unlocked.error())));
  }
  if (flock_fd(fd, LOCK_EX | LOCK_NB)) {
    guard.holds_activity_exclusively_ = true;
    return guard;
  }
  // Another instance still runs: go back to the shared lock this process had.
  if (auto relocked = flock_fd(fd, LOCK_SH); !relocked) {
    return std::unexpected(acquire_activity_lock_error(support::OsError::from_errno(relocked.error())));
  }
  return std::unexpected(other_instances_running_error());
}

UpdateInstallGuard& UpdateInstallGuard::operator=(UpdateInstallGuard&& other) noexcept {
  if (this != &other) {
    release();
    startup_file_ = std::move(other.startup_file_);
    lock_ = std::move(other.lock_);
    holds_activity_exclusively_ = other.holds_activity_exclusively_;
    other.holds_activity_exclusively_ = false;
  }
  return *this;
}

void UpdateInstallGuard::release() {
  if (!lock_) return;
  if (holds_activity_exclusively_) {
    std::lock_guard file(lock_->file_mutex_);
    const int fd = lock_->activity_file_.get();
    (void)flock_fd(fd, LOCK_UN);
    (void)flock_fd(fd, LOCK_SH);
    holds_activity_exclusively_ = false;
  }
  startup_file_ = support::FileDescriptor();
  {
    std::lock_guard state(lock_->state_mutex_);
    lock_->updating_ = false;
    lock_->running_commands_ = 0;
  }
  lock_.reset();
}

void release_update_install(UpdateInstallGuard guard) { (void)guard; }

}  // namespace vornakel::desktop
