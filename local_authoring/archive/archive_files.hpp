#pragma once
// File access of the archive writer and reader: plain folders, files opened only when they are
// regular and unchanged between looking and opening, and hard links with a copy as fallback.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "local_authoring/core/staging_sweep.hpp"
#include "support/code_message_error.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::archive {

CodeMessageError archive_io_error(const support::OsError& error);

// A folder that is no link: `io_error` when it cannot be looked at, else `invalid_archive`
// "通常のフォルダを指定してください。".
Result<void, CodeMessageError> check_export_folder(const std::filesystem::path& path);

// The path's parent, or "." when it has none.
std::filesystem::path parent_folder_of(const std::filesystem::path& path);

struct OpenedFile {
  support::FileDescriptor fd;
  std::uint64_t size = 0;
  struct timespec modified {};
};

// A regular file of at most `cap` bytes, the same file before and after opening.
Result<OpenedFile, CodeMessageError> open_file_unchanged(const std::filesystem::path& path, std::uint64_t cap);

// Up to `limit` bytes of `source` from `offset` on, written at `destination`'s position; the
// kernel copies when it can. Answers the number of bytes copied.
Result<std::uint64_t, support::OsError> copy_file_bytes(int source, std::uint64_t offset, int destination,
                                                        std::uint64_t limit);

// A hard link of `source` at `destination`, else a flushed copy; never replaces a file.
Result<void, CodeMessageError> link_or_copy_file(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination);

// The staging names and their sweep, shared with the project's own open.
using local_authoring::kExportFilePrefix;
using local_authoring::kImportFolderPrefix;
using local_authoring::kPullFolderPrefix;
using local_authoring::remove_abandoned_staging;

// The archive being written, in the output's own folder so that it reaches its name by a
// link or rename on the same file system. Where the file system allows it the file has no name
// until it is published, so a process killed meanwhile leaves nothing; elsewhere it is named
// with `kExportFilePrefix` and locked while in use, and the next export into that folder
// removes it (`remove_abandoned_staging`). A file not published is removed when this value goes.
class PendingExportFile {
 public:
  static Result<PendingExportFile, support::OsError> create(const std::filesystem::path& folder);
  PendingExportFile(PendingExportFile&& other) noexcept;
  PendingExportFile& operator=(PendingExportFile&&) = delete;
  ~PendingExportFile();
  int fd() const { return fd_.get(); }
  // Gives the file the name `target`, never replacing anything there (EEXIST), then closes it.
  Result<void, support::OsError> publish(const std::filesystem::path& target);

 private:
  PendingExportFile(support::FileDescriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  support::FileDescriptor fd_;
  std::filesystem::path path_;  // empty while the file has no name
};

// The staging folder of an import, named with `prefix` in `parent` and locked while in use, so
// that a killed import leaves only this name, which the next import into `parent` removes
// (`remove_abandoned_staging`). Removed with its content when this value goes.
class PendingFolder {
 public:
  static Result<PendingFolder, support::OsError> create(const std::filesystem::path& parent, std::string_view prefix);
  PendingFolder(PendingFolder&& other) noexcept;
  PendingFolder& operator=(PendingFolder&&) = delete;
  ~PendingFolder();
  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder where it is, held until the process ends: for content that must not go.
  void keep();

 private:
  PendingFolder(support::FileDescriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  support::FileDescriptor fd_;
  std::filesystem::path path_;
};

// Swaps two names in one step (both must exist). EINVAL where the file system cannot.
Result<void, support::OsError> exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vornakel::local_authoring::archive
