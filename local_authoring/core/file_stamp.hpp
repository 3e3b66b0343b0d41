#pragma once
// A file's identity and times as the file system reports them: a rename over the file, an edit in
// place (even one that keeps the size and puts the modification time back, since the change time
// still moves) and a replacement that reuses the inode number (a new birth and change time) all
// change it.
//
// On a file system whose clock moves in ticks, every change within one tick gets the same times,
// so a write that keeps the size may leave the stamp as it was: a stamp proves a file's bytes
// only once it was taken a tick or more after the file's last change (see stamp_is_settled).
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
  // When the stamp was taken (CLOCK_REALTIME, the clock file times are set from, read right
  // before the file's attributes): not part of the file's identity, so not compared.
  std::int64_t taken_ns = 0;
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns &&
           a.changed_ns == b.changed_ns && a.born_ns == b.born_ns;
  }
};

// How long after a change another change may still get the same times: a file system's clock
// tick is at most 10 ms; this leaves room to spare.
inline constexpr std::int64_t kFileClockTickNs = 50'000'000;

// Whether an equal stamp taken later proves the file unchanged since this one: this one was
// taken at least a tick after the file's last change (its change time, which no program can
// set), so any later change moves that time. A stamp taken within the tick of a change proves
// nothing alone: the file must be read again (or watched since before the stamp).
bool stamp_is_settled(const FileStamp& stamp);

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
