#pragma once
// Cross-process locks: flock(2) on a file opened with O_CLOEXEC. Never fcntl record locks:
// those do not conflict within one process and vanish when any descriptor of the file closes.
#include <filesystem>

#include "support/files.hpp"

namespace vornakel::support {

enum class LockMode { shared, exclusive };

struct LockError {
  bool would_block = false;  // another holder has it (only for the non-waiting forms)
  OsError os;
};

// Holds the lock while alive; releasing closes the descriptor.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  bool held() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void release() { fd_ = FileDescriptor(); }

  // Opens (creating when missing, never following a final link) and locks without waiting.
  static Result<FileLock, LockError> try_lock(const std::filesystem::path& path, LockMode mode);
  // Same, but waits for the lock.
  static Result<FileLock, LockError> lock_waiting(const std::filesystem::path& path, LockMode mode);

 private:
  explicit FileLock(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace vornakel::support
