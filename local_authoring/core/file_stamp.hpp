#pragma once
// A file's identity and times as the file system reports them: a rename over the file, an edit in
// place (even one that keeps the size and puts the modification time back, since the change time
// still moves) and a replacement that reuses the inode number (a new birth and change time) all
// change it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vornakel::local_authoring {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::optional<std::int64_t> born_ns;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Empty when the path is not a regular file or its attributes can't be read (links not followed).
std::optional<FileStamp> stamp_file(const std::filesystem::path& path);
// The same for a file already open.
std::optional<FileStamp> stamp_open_file(int fd);

// A file of the project that the session wrote itself: its path as a record names it, the
// SHA-256 of what it wrote and the stamp the file had right after. While the file's stamp is
// still that one it holds those bytes, so they need not be read to be known.
struct WrittenProjectFile {
  std::string relative_path;
  std::string sha256_hex;
  FileStamp stamp;
};

}  // namespace vornakel::local_authoring
