#include "local_authoring/archive/archive_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <string>

#include "local_authoring/archive/archive_format.hpp"

namespace vornakel::local_authoring::archive {
namespace {

std::unexpected<CodeMessageError> from_errno() {
  return std::unexpected(archive_io_error(support::OsError::from_errno(errno)));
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

Result<std::uint64_t, support::OsError> copy_file_bytes(int source, int destination, std::uint64_t limit) {
  std::uint64_t done = 0;
  off_t in = 0;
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
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(support::OsError::from_errno(errno));
    if (got == 0) break;
    TRY(support::write_all(destination, std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    done += static_cast<std::uint64_t>(got);
  }
  return done;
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
