/*
 * Turns Linux file calls into functions that return a Result, with errno captured as an OsError
 * right after the failing call. Opens go through open_no_follow, and the FileDescriptor it yields
 * closes the number when dropped, so an early return through TRY leaves no descriptor open.
 * atomic_replace_file builds on the rest: it fills a temporary file beside the target and renames
 * it over, so readers of the target meet either the old content or the new.
 */
#include "support/files.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/random.hpp"

namespace vornakel::support {

namespace {

OsError last_error() { return OsError::from_errno(errno); }

// The folder a file lives in; "." for a bare name.
fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Result<FileKind, OsError> file_kind_no_follow(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileKind::missing;
    return std::unexpected(last_error());
  }
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::directory;
  if (S_ISLNK(st.st_mode)) return FileKind::symlink;
  return FileKind::other;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept {
  // release() leaves -1 in the source, so one owner closes the number. Without the self-assignment
  // test, a descriptor would be closed and then kept.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
}

Result<FileDescriptor, OsError> open_no_follow(const fs::path& path, int flags, int mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

Result<void, OsError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A short write moves the start on: if 4 of 10 bytes are taken, the next call offers the 6
    // bytes from offset 4.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void, OsError> write_all(int fd, std::string_view bytes) {
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<void, OsError> fsync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

Result<void, OsError> fsync_directory(const fs::path& dir) {
  auto fd = TRY(open_no_follow(dir, O_RDONLY | O_DIRECTORY));
  return fsync_fd(fd.get());
}

Result<void, OsError> fsync_parent_directory(const fs::path& path) { return fsync_directory(folder_of(path)); }

namespace {

Result<std::string, OsError> read_file_from(int fd) {
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // The end is found by reading until 0, not from a size taken beforehand, so a file that grows
    // meanwhile is still read to its end.
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::string, OsError> read_file_no_follow(const fs::path& path) {
  // O_NONBLOCK keeps a FIFO from stalling the open; only regular files are read.
  auto fd = TRY(open_no_follow(path, O_RDONLY | O_NONBLOCK));
  struct stat st;
  // The open descriptor is examined, not the path, so the kind checked is that of the file being
  // read even if the name has moved on.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISREG(st.st_mode)) return std::unexpected(OsError::from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
  return read_file_from(fd.get());
}

namespace {
constexpr char kTempNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kTempNamePrefix = ".tmp";
constexpr std::size_t kTempNameRandomLength = 6;
constexpr int kTempAttempts = 64;

std::string random_name(std::string_view prefix) {
  std::array<std::uint8_t, kTempNameRandomLength> random{};
  OsRandomSource::instance().fill(random);
  std::string name(prefix);
  // sizeof counts the closing NUL, hence the - 1: the divisor is 62, and a byte of 200 picks index
  // 200 % 62 = 14, the letter 'o'.
  for (std::uint8_t b : random) name += kTempNameChars[b % (sizeof kTempNameChars - 1)];
  return name;
}

}  // namespace

bool is_temp_file_name(std::string_view name, std::string_view prefix) {
  // The length must match exactly: with ".tmp" a name has 4 + 6 = 10 characters, so ".tmpAb3" is
  // refused. This also keeps the substr below within the name.
  if (name.size() != prefix.size() + kTempNameRandomLength || !name.starts_with(prefix)) return false;
  const std::string_view chars(kTempNameChars, sizeof kTempNameChars - 1);
  return name.substr(prefix.size()).find_first_not_of(chars) == std::string_view::npos;
}

Result<TempFile, OsError> create_temp_file(const fs::path& dir) { return create_temp_file(dir, kTempNamePrefix); }

Result<TempFile, OsError> create_temp_file(const fs::path& dir, std::string_view prefix) {
  OsError error = OsError::from_errno(EEXIST);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    fs::path path = dir / random_name(prefix);
    auto fd = open_no_follow(path, O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd) return TempFile{std::move(*fd), std::move(path)};
    // O_EXCL reports a name already in use as EEXIST, the one error a new random name can cure.
    // After 64 collisions the last EEXIST is returned.
    if (fd.error().code != EEXIST) return std::unexpected(std::move(fd.error()));
    error = std::move(fd.error());
  }
  return std::unexpected(std::move(error));
}

Result<void, OsError> create_private_folders(const fs::path& folder) {
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    // "/a/b/" comes apart as "/", "a", "b" and an empty part. The root exists already and the
    // empty part names nothing new, so mkdir runs for "/a" and "/a/b".
    if (part.empty() || part == prefix.root_path()) continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return std::unexpected(last_error());
    struct stat st;
    // stat follows links, unlike the lstat used elsewhere here, so a link that leads to a folder
    // is accepted as one.
    if (::stat(prefix.c_str(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISDIR(st.st_mode)) return std::unexpected(OsError::from_errno(ENOTDIR));
  }
  return {};
}

Result<fs::path, OsError> create_temp_folder(const fs::path& dir, std::string_view prefix) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    fs::path path = dir / random_name(prefix);
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(OsError::from_errno(EEXIST));
}

FolderRemoval::~FolderRemoval() {
  // An empty path marks a removal that was released or moved from.
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Result<void, OsError> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<void, OsError> rename_replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<void, OsError> rename_exchange(const fs::path& first, const fs::path& second) {
#ifdef RENAME_EXCHANGE
  const int rc = ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
#else
  constexpr unsigned kExchange = 2;
  const int rc = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), kExchange));
#endif
  if (rc != 0) return std::unexpected(OsError::from_errno(errno));
  return {};
}

Result<void, OsError> rename_no_replace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  const int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  constexpr unsigned kNoReplace = 1;
  const int rc = static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace));
#endif
  if (rc == 0) return {};
  const int err = errno;
  // EINVAL and ENOSYS can mean that the flag or the call is unsupported, so they lead to the
  // fallback; others, EEXIST among them, go straight back.
  if (err != EINVAL && err != ENOSYS) return std::unexpected(OsError::from_errno(err));
  // A file system without the flag: link(2) never replaces either, so link then unlink the
  // old name. Folders cannot be linked; they keep the original error.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return std::unexpected(last_error());
    return std::unexpected(OsError::from_errno(err));
  }
  if (::unlink(from.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

Result<void, OsError> atomic_replace_file(const fs::path& target, std::string_view bytes) {
  return atomic_replace_file(target, std::span<const std::string_view>(&bytes, 1));
}

Result<void, OsError> atomic_replace_file(const fs::path& target, std::span<const std::string_view> parts) {
  const fs::path dir = folder_of(target);
  auto temp = TRY(create_temp_file(dir));
  // The lambda gives TRY a scope to return from, so that a failure in writing, flushing or
  // renaming reaches the one cleanup below.
  auto result = [&]() -> Result<void, OsError> {
    for (const std::string_view part : parts) TRY(write_all(temp.fd.get(), part));
    // Flushed before the rename: otherwise a crash could leave the target's name on a file whose
    // content had not reached the disk.
    TRY(fsync_fd(temp.fd.get()));
    temp.fd = FileDescriptor();
    TRY(rename_replace(temp.path, target));
    return {};
  }();
  if (!result) {
    ::unlink(temp.path.c_str());
    return result;
  }
  // An error from here comes after the rename: the target already has its new content, but the
  // change of name may not outlast a crash.
  return fsync_directory(dir);
}

}  // namespace vornakel::support
