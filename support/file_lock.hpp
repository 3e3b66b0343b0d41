#pragma once
// Cross-process locks: flock(2) on a file opened with O_CLOEXEC. Never fcntl record locks:
// those do not conflict within one process and vanish when any descriptor of the file closes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include "support/files.hpp"

namespace vornakel::support {

enum class LockMode { shared, exclusive };

struct LockError {
  bool would_block = false;  // another holder has it (only for the non-waiting forms)
  OsError os;
};

class KeptLockFile;

// Holds the lock while alive. A lock on a file it opened itself is released by closing that
// descriptor; a lock on a file kept open by someone else is released by unlocking it.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::move(other.fd_)), kept_(std::move(other.kept_)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }
  bool held() const { return fd_.valid() || kept_ != nullptr; }
  void release();

  // Opens (creating when missing, never following a final link) and locks without waiting.
  static Result<FileLock, LockError> try_lock(const std::filesystem::path& path, LockMode mode);
  // Same, but waits for the lock.
  static Result<FileLock, LockError> lock_waiting(const std::filesystem::path& path, LockMode mode);
  // Same, but waits at most `patience` for another holder to let go (then `would_block`). The
  // wait queues in the kernel as a waiting lock does, so a holder that lets go and takes the
  // lock again at once does not starve the waiter. Once the lock is had, the name must still
  // name the file that was locked; when it was replaced meanwhile, the new one is waited for in
  // the time left.
  static Result<FileLock, LockError> lock_within(const std::filesystem::path& path, LockMode mode,
                                                 std::chrono::milliseconds patience);
  // Locks a kept lock file without waiting. While this lock holds it, another hold of the same
  // kept file is refused as another holder would be.
  static Result<FileLock, LockError> try_lock(std::shared_ptr<KeptLockFile> file, LockMode mode);

 private:
  explicit FileLock(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
  std::shared_ptr<KeptLockFile> kept_;
};

// A lock file kept open between holds of its lock, for a holder that takes the same lock again
// and again: a hold is then one flock on the open file. The keeper checks with `named_by` that
// the name still names this file: a lock file removed and made again is another file, which
// others would lock apart from this one.
class KeptLockFile {
 public:
  // Opens (creating when missing, never following a final link) without locking.
  static Result<std::shared_ptr<KeptLockFile>, OsError> open(const std::filesystem::path& path);
  // Whether `path`, not following a final link, is this very file.
  bool named_by(const std::filesystem::path& path) const;

 private:
  friend class FileLock;
  KeptLockFile(FileDescriptor fd, std::uint64_t device, std::uint64_t inode)
      : fd_(std::move(fd)), device_(device), inode_(inode) {}
  FileDescriptor fd_;
  std::uint64_t device_;
  std::uint64_t inode_;
  bool held_ = false;
};

}  // namespace vornakel::support
