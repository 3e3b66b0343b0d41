#pragma once
// File primitives: files are never half-written, links are never followed where it matters.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::support {

namespace fs = std::filesystem;

enum class FileKind { missing, regular, directory, symlink, other };

// lstat: the path's own kind, never following a final link. A missing path is not an error.
Result<FileKind, OsError> file_kind_no_follow(const fs::path& path);

// An owned file descriptor, closed on destruction. Always opened with O_CLOEXEC.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.release()) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { int f = fd_; fd_ = -1; return f; }

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC | O_NOFOLLOW added.
Result<FileDescriptor, OsError> open_no_follow(const fs::path& path, int flags, int mode = 0644);

// Writes all bytes, retrying on EINTR and short writes.
Result<void, OsError> write_all(int fd, std::span<const std::uint8_t> bytes);
Result<void, OsError> write_all(int fd, std::string_view bytes);
Result<void, OsError> fsync_fd(int fd);
Result<void, OsError> fsync_directory(const fs::path& dir);
// fsync of the folder holding `path` (after a rename into it or a removal from it).
Result<void, OsError> fsync_parent_directory(const fs::path& path);

// Reads a whole regular file without following a final link.
Result<std::string, OsError> read_file_no_follow(const fs::path& path);

// A temporary file ".tmp" + six random characters, created exclusively in `dir`.
struct TempFile {
  FileDescriptor fd;
  fs::path path;
};
Result<TempFile, OsError> create_temp_file(const fs::path& dir);
// The same with another prefix in place of ".tmp".
Result<TempFile, OsError> create_temp_file(const fs::path& dir, std::string_view prefix);
// Whether a file name is one that `create_temp_file` makes (with `prefix`).
bool is_temp_file_name(std::string_view name, std::string_view prefix = ".tmp");

// mkdir -p in which every folder made gets mode 0700 (per-user data: login, locks, projects
// list). Folders that exist already are left as they are; a non-folder in the way is ENOTDIR.
Result<void, OsError> create_private_folders(const fs::path& folder);

// A new folder `prefix` + six random letters or digits, created exclusively in `dir` (mode 0700).
Result<fs::path, OsError> create_temp_folder(const fs::path& dir, std::string_view prefix);

// Removes a folder with everything in it when it goes out of scope (links inside are removed,
// never followed); failures are ignored. `release` keeps the folder.
class FolderRemoval {
 public:
  explicit FolderRemoval(fs::path path) : path_(std::move(path)) {}
  FolderRemoval(FolderRemoval&& other) noexcept : path_(std::exchange(other.path_, fs::path())) {}
  FolderRemoval& operator=(FolderRemoval&&) = delete;
  FolderRemoval(const FolderRemoval&) = delete;
  FolderRemoval& operator=(const FolderRemoval&) = delete;
  ~FolderRemoval();
  const fs::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  fs::path path_;
};

// unlink(2) of a file (a final link is removed itself, never its target).
Result<void, OsError> remove_file(const fs::path& path);

// rename(2), replacing an existing target.
Result<void, OsError> rename_replace(const fs::path& from, const fs::path& to);
// renameat2(RENAME_NOREPLACE): fails with EEXIST when the target exists.
Result<void, OsError> rename_no_replace(const fs::path& from, const fs::path& to);
// renameat2(RENAME_EXCHANGE): the two names swap their files at once. ENOENT when either is
// missing; EINVAL (or ENOSYS) where the file system can't.
Result<void, OsError> rename_exchange(const fs::path& first, const fs::path& second);

// Replaces `target` atomically: temp file in the same folder, write, fsync, rename, fsync folder.
Result<void, OsError> atomic_replace_file(const fs::path& target, std::string_view bytes);
// The same with the content given in parts, written one after another (never joined in memory).
Result<void, OsError> atomic_replace_file(const fs::path& target, std::span<const std::string_view> parts);

}  // namespace vornakel::support
