#include "support/file_lock.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace vornakel::support {

namespace {

Result<FileDescriptor, LockError> lock_file(const std::filesystem::path& path, LockMode mode, bool wait) {
  auto fd = open_no_follow(path, O_RDWR | O_CREAT, 0644);
  if (!fd) return std::unexpected(LockError{false, std::move(fd.error())});
  const int operation = (mode == LockMode::exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  while (::flock(fd->get(), operation) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    return std::unexpected(LockError{err == EWOULDBLOCK, OsError::from_errno(err)});
  }
  return std::move(*fd);
}

}  // namespace

Result<FileLock, LockError> FileLock::try_lock(const std::filesystem::path& path, LockMode mode) {
  auto fd = TRY(lock_file(path, mode, false));
  return FileLock(std::move(fd));
}

Result<FileLock, LockError> FileLock::lock_waiting(const std::filesystem::path& path, LockMode mode) {
  auto fd = TRY(lock_file(path, mode, true));
  return FileLock(std::move(fd));
}

}  // namespace vornakel::support
