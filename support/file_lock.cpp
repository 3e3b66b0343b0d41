#include "support/file_lock.hpp"

#include <cerrno>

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
