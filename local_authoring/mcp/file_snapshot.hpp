#pragma once
// What the file checks of the MCP tools compare: a file's kind, size and times, taken of a path
// (never following a final link) or of an open file, and the failed move of a temporary file.
#include <cstdint>
#include <filesystem>

#include "support/code_message_error.hpp"
#include "support/files.hpp"
#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

struct FileSnapshot {
  bool directory = false;
  bool link = false;
  bool regular = false;
  std::uint64_t size = 0;
  // Nanoseconds since the epoch; the creation time is 0 where the file system keeps none.
  std::int64_t created_ns = 0;
  std::int64_t modified_ns = 0;
};

Result<FileSnapshot, support::OsError> snapshot_path_no_follow(const std::filesystem::path& path);
Result<FileSnapshot, support::OsError> snapshot_open_file(int fd);

// False when either is a folder, a link or no regular file; else whether size, creation time
// and last-write time are all equal.
bool same_regular_file_snapshot(const FileSnapshot& a, const FileSnapshot& b);

}  // namespace vornakel::local_authoring::mcp
