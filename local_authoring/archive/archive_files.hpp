#pragma once
// File access of the archive writer and reader: plain folders, files opened only when they are
// regular and unchanged between looking and opening, and hard links with a copy as fallback.
#include <cstdint>
#include <filesystem>
#include <string_view>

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

// Up to `limit` bytes of `source` from its start, appended to `destination`; the kernel copies
// when it can. Answers the number of bytes copied.
Result<std::uint64_t, support::OsError> copy_file_bytes(int source, int destination, std::uint64_t limit);

// A hard link of `source` at `destination`, else a flushed copy; never replaces a file.
Result<void, CodeMessageError> link_or_copy_file(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination);

}  // namespace vornakel::local_authoring::archive
