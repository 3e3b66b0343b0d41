#include "local_authoring/archive/archive_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "local_authoring/archive/archive_format.hpp"
#include "local_authoring/core/staging_sweep.hpp"

namespace vornakel::local_authoring::archive {
namespace {

std::unexpected<CodeMessageError> from_errno() {
  return std::unexpected(archive_io_error(support::OsError::from_errno(errno)));
}

constexpr int kExportFileMode = 0644;
// A folder removed by a sweep while being made is made again under a new name; a bound keeps
// a hostile neighbour from holding the import forever.
constexpr int kPendingFolderAttempts = 16;

// Whether the file or folder still has its name: a sweep may have taken it before the lock.
bool still_named(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

}  // namespace

CodeMessageError archive_io_error(const support::OsError& error) {
  return new_code_message_error("io_error", error.message);
}

Result<void, CodeMessageError> check_export_folder(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return from_errno();
  if (!S_ISDIR(info.st_mode)) return std::unexpected(invalid_archive_error("通常のフォルダを指定してください。"));
  return {};
}

std::filesystem::path parent_folder_of(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

Result<OpenedFile, CodeMessageError> open_file_unchanged(const std::filesystem::path& path, std::uint64_t cap) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return from_errno();
  // Anything but a regular file is refused before it is opened: a pipe or device would block
  // or never end.
  if (!S_ISREG(before.st_mode) || static_cast<std::uint64_t>(before.st_size) > cap)
    return std::unexpected(invalid_archive_error("素材は容量上限内の通常ファイルにしてください。"));
  auto fd = support::open_no_follow(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(archive_io_error(fd.error()));
  struct stat after {};
  if (::fstat(fd->get(), &after) != 0) return from_errno();
  if (!S_ISREG(after.st_mode) || after.st_size != before.st_size || after.st_ino != before.st_ino ||
      after.st_dev != before.st_dev)
    return std::unexpected(invalid_archive_error("読み込み中にファイルが変更されました。"));
  return OpenedFile{std::move(*fd), static_cast<std::uint64_t>(after.st_size), after.st_mtim};
}

Result<std::uint64_t, support::OsError> copy_file_bytes(int source, std::uint64_t offset, int destination,
                                                        std::uint64_t limit) {
  std::uint64_t done = 0;
  auto in = static_cast<off_t>(offset);
  while (done < limit) {
    const ssize_t got = ::copy_file_range(source, &in, destination, nullptr, limit - done, 0);
    if (got > 0) {
      done += static_cast<std::uint64_t>(got);
      continue;
    }
    if (got == 0) return done;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
      return std::unexpected(support::OsError::from_errno(errno));
    break;
  }
  std::string buffer(kCopyChunkBytes, '\0');
  while (done < limit) {
    const ssize_t got = ::pread(source, buffer.data(), std::min<std::uint64_t>(buffer.size(), limit - done),
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(support::OsError::from_errno(errno));
    if (got == 0) break;
    TRY(support::write_all(destination, std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    done += static_cast<std::uint64_t>(got);
  }
  return done;
}

Result<PendingExportFile, support::OsError> PendingExportFile::create(const std::filesystem::path& folder) {
  // An unnamed file is given its name through /proc, which a bare sandbox may lack.
  static const bool can_link_unnamed = ::access("/proc/self/fd", X_OK) == 0;
  if (can_link_unnamed) {
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kExportFileMode);
    if (unnamed >= 0) return PendingExportFile(support::FileDescriptor(unnamed), {});
    // File systems without unnamed files (FAT, network shares) answer one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return std::unexpected(support::OsError::from_errno(errno));
  }
  for (;;) {
    support::TempFile named = TRY(support::create_temp_file(folder, kExportFilePrefix));
    PendingExportFile file(std::move(named.fd), std::move(named.path));
    // Another export's sweep may hold the new file for a moment, or have taken it for an
    // abandoned one before the lock.
    if (!lock_staging(file.fd(), true)) return std::unexpected(support::OsError::from_errno(errno));
    if (still_named(file.fd())) return file;
    file.path_.clear();
  }
}

PendingExportFile::PendingExportFile(PendingExportFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}

PendingExportFile::~PendingExportFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<void, support::OsError> PendingExportFile::publish(const std::filesystem::path& target) {
  if (path_.empty()) {
    // A link, unlike a rename, never replaces what is there.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return std::unexpected(support::OsError::from_errno(errno));
  } else {
    TRY(support::rename_no_replace(path_, target));
    path_.clear();
  }
  fd_ = support::FileDescriptor();
  return {};
}

Result<PendingFolder, support::OsError> PendingFolder::create(const std::filesystem::path& parent,
                                                              std::string_view prefix) {
  for (int attempt = 0; attempt < kPendingFolderAttempts; ++attempt) {
    std::filesystem::path path = TRY(support::create_temp_folder(parent, prefix));
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) return std::unexpected(support::OsError::from_errno(errno));
      continue;
    }
    PendingFolder folder(support::FileDescriptor(fd), std::move(path));
    // Where folders cannot be locked (some network shares) no sweep can lock them either, so
    // the folder is left alone by others and the import goes on unlocked.
    if (!lock_staging(fd, true) || still_named(fd)) return folder;
    folder.path_.clear();
  }
  return std::unexpected(support::OsError::from_errno(EEXIST));
}

PendingFolder::PendingFolder(PendingFolder&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}

PendingFolder::~PendingFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  (void)support::fsync_parent_directory(path_);
}

void PendingFolder::keep() {
  path_.clear();
  (void)fd_.release();
}

Result<void, support::OsError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(support::OsError::from_errno(errno));
  return {};
}

Result<void, CodeMessageError> link_or_copy_file(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination) {
  if (::link(source.c_str(), destination.c_str()) == 0) return {};
  auto in = support::open_no_follow(source, O_RDONLY);
  if (!in) return std::unexpected(archive_io_error(in.error()));
  auto out = support::open_no_follow(destination, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!out) return std::unexpected(archive_io_error(out.error()));
  auto copied = [&]() -> Result<void, support::OsError> {
    std::string buffer(kCopyChunkBytes, '\0');
    while (true) {
      const ssize_t got = ::read(in->get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(support::OsError::from_errno(errno));
      if (got == 0) break;
      TRY(support::write_all(out->get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
    return support::fsync_fd(out->get());
  }();
  if (!copied) {
    *out = support::FileDescriptor();
    ::unlink(destination.c_str());
    return std::unexpected(archive_io_error(copied.error()));
  }
  return {};
}

}  // namespace vornakel::local_authoring::archive
