#include "support/file_lock.hpp"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace vornakel::support {

namespace {

Result<void, LockError> lock_descriptor(int fd, LockMode mode, bool wait) {
  const int operation = (mode == LockMode::exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  while (::flock(fd, operation) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    return std::unexpected(LockError{err == EWOULDBLOCK, OsError::from_errno(err)});
  }
  return {};
}

Result<FileDescriptor, LockError> lock_file(const std::filesystem::path& path, LockMode mode, bool wait) {
  auto fd = open_no_follow(path, O_RDWR | O_CREAT, 0644);
  if (!fd) return std::unexpected(LockError{false, std::move(fd.error())});
  TRY(lock_descriptor(fd->get(), mode, wait));
  return std::move(*fd);
}

int lock_operation(LockMode mode) { return mode == LockMode::exclusive ? LOCK_EX : LOCK_SH; }

// A waiting flock left to a thread of its own, so that its caller can stop waiting while the
// kernel keeps its place in the queue. Once granted, the lock goes to whoever waits for it by
// then, or is let go. A later wait for the same lock takes over a wait still blocking rather
// than starting another, so a lock held for good costs one blocked thread, not one per try.
struct PendingLock {
  std::mutex mutex;
  std::condition_variable settled;
  FileDescriptor fd;  // holds the lock once `granted`
  bool claimed = false;  // a caller waits for it now
  bool granted = false;
  std::optional<OsError> failed;
};

using PendingKey = std::tuple<std::uint64_t, std::uint64_t, int>;  // device, inode, operation

// Never destroyed: a thread still blocking at exit may come back to them.
std::mutex& pending_locks_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<PendingKey, std::shared_ptr<PendingLock>>& pending_locks() {
  static auto* locks = new std::map<PendingKey, std::shared_ptr<PendingLock>>;
  return *locks;
}

void forget_pending_lock(const PendingKey& key, const std::shared_ptr<PendingLock>& pending) {
  auto& locks = pending_locks();
  if (auto found = locks.find(key); found != locks.end() && found->second == pending) locks.erase(found);
}

void block_for_lock(PendingKey key, std::shared_ptr<PendingLock> pending) {
  std::optional<OsError> failed;
  while (::flock(pending->fd.get(), std::get<2>(key)) != 0) {
    if (errno == EINTR) continue;
    failed = OsError::from_errno(errno);
    break;
  }
  const std::lock_guard registry(pending_locks_mutex());
  const std::lock_guard lock(pending->mutex);
  if (!failed && pending->claimed) {
    // The claimant takes the descriptor and forgets the wait.
    pending->granted = true;
  } else {
    pending->failed = failed ? failed : OsError::from_errno(EWOULDBLOCK);
    pending->fd = FileDescriptor();
    forget_pending_lock(key, pending);
  }
  pending->settled.notify_all();
}

// Waits for the lock on `fd` (an open of the lock file) until `deadline`.
Result<FileDescriptor, LockError> wait_for_lock(FileDescriptor fd, LockMode mode,
                                                std::chrono::steady_clock::time_point deadline) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(LockError{false, OsError::from_errno(errno)});
  const PendingKey key{st.st_dev, st.st_ino, lock_operation(mode)};
  std::shared_ptr<PendingLock> pending;
  {
    const std::lock_guard registry(pending_locks_mutex());
    auto& slot = pending_locks()[key];
    if (slot) {
      const std::lock_guard lock(slot->mutex);
      if (!slot->claimed && !slot->granted) {
        slot->claimed = true;
        pending = slot;
      }
    }
    if (!pending) {
      pending = std::make_shared<PendingLock>();
      pending->fd = std::move(fd);
      pending->claimed = true;
      // A second waiter of this process for the same lock waits apart, unregistered.
      if (!slot) slot = pending;
      try {
        std::thread(block_for_lock, key, pending).detach();
      } catch (const std::system_error& error) {
        forget_pending_lock(key, pending);
        return std::unexpected(LockError{false, OsError::from_errno(error.code().value())});
      }
    }
  }
  std::unique_lock lock(pending->mutex);
  pending->settled.wait_until(lock, deadline, [&] { return pending->granted || pending->failed.has_value(); });
  if (pending->granted) {
    FileDescriptor held = std::move(pending->fd);
    pending->granted = false;
    lock.unlock();
    const std::lock_guard registry(pending_locks_mutex());
    forget_pending_lock(key, pending);
    return held;
  }
  pending->claimed = false;
  if (pending->failed) return std::unexpected(LockError{pending->failed->code == EWOULDBLOCK, *pending->failed});
  return std::unexpected(LockError{true, OsError::from_errno(EWOULDBLOCK)});
}

bool names_file(const std::filesystem::path& path, int fd) {
  struct stat named, held;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::move(other.fd_);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

void FileLock::release() {
  if (kept_ != nullptr) {
    (void)::flock(kept_->fd_.get(), LOCK_UN);
    kept_->held_ = false;
    kept_.reset();
  }
  fd_ = FileDescriptor();
}

Result<FileLock, LockError> FileLock::try_lock(const std::filesystem::path& path, LockMode mode) {
  auto fd = TRY(lock_file(path, mode, false));
  return FileLock(std::move(fd));
}

Result<FileLock, LockError> FileLock::lock_waiting(const std::filesystem::path& path, LockMode mode) {
  auto fd = TRY(lock_file(path, mode, true));
  return FileLock(std::move(fd));
}

Result<FileLock, LockError> FileLock::lock_within(const std::filesystem::path& path, LockMode mode,
                                              std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto fd = open_no_follow(path, O_RDWR | O_CREAT, 0644);
    if (!fd) return std::unexpected(LockError{false, std::move(fd.error())});
    auto locked = lock_descriptor(fd->get(), mode, false);
    if (!locked && !locked.error().would_block) return std::unexpected(std::move(locked).error());
    FileDescriptor held = locked ? std::move(*fd) : TRY(wait_for_lock(std::move(*fd), mode, deadline));
    if (names_file(path, held.get())) return FileLock(std::move(held));
    // Locked a file whose name was taken by another meanwhile: the others lock that one.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(LockError{true, OsError::from_errno(EWOULDBLOCK)});
  }
}

Result<FileLock, LockError> FileLock::try_lock(std::shared_ptr<KeptLockFile> file, LockMode mode) {
  // flock on a description that already holds the lock succeeds, so a second hold through the
  // same kept file is refused here, as one through another open of the file would be.
  if (file->held_) return std::unexpected(LockError{true, OsError::from_errno(EWOULDBLOCK)});
  TRY(lock_descriptor(file->fd_.get(), mode, false));
  file->held_ = true;
  FileLock lock;
  lock.kept_ = std::move(file);
  return lock;
}

Result<std::shared_ptr<KeptLockFile>, OsError> KeptLockFile::open(const std::filesystem::path& path) {
  FileDescriptor fd = TRY(open_no_follow(path, O_RDWR | O_CREAT, 0644));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(OsError::from_errno(errno));
  return std::shared_ptr<KeptLockFile>(new KeptLockFile(std::move(fd), st.st_dev, st.st_ino));
}

bool KeptLockFile::named_by(const std::filesystem::path& path) const {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == device_ &&
         static_cast<std::uint64_t>(st.st_ino) == inode_;
}

}  // namespace vornakel::support
