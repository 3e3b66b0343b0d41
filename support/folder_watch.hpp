#pragma once
// Tells, with one non-blocking read, whether anything happened in a few folders since a chosen
// moment: an entry made, removed or renamed, a file in them written or its attributes changed,
// by this process or any other. The kernel queues the event inside the call that makes the
// change, so once that call has returned the change is seen here.
//
// A folder's watch sees a file only through the names in that folder: a write through a hard
// link in another folder goes unseen. Files that matter are therefore watched themselves too,
// wherever their names lie.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "support/files.hpp"

namespace vornakel::support {

// Whether every change to a file system of this type (statfs f_type) passes through this
// machine's kernel, so that a watch sees it: local disk and memory file systems. A network or
// FUSE file system can change under another machine's or a daemon's hands without an event.
bool watch_sees_every_change(std::int64_t file_system_type);

class FolderWatch {
 public:
  // What happened to a watched file.
  struct FileEvents {
    bool written = false;  // its content: a write, a truncation
    bool other = false;    // anything else: its attributes, its links, its names, its end
    // Its end: its last name removed (or its file system gone), so that the watch follows it no
    // more. Its inode number is then free, and a file found later with that number is another.
    bool ended = false;
    bool any() const { return written || other; }
    FileEvents& operator|=(const FileEvents& more) {
      written = written || more.written;
      other = other || more.other;
      ended = ended || more.ended;
      return *this;
    }
  };
  using FileId = int;

  // Watches each folder itself (a final link is not followed). Empty when a watch can't be had
  // or a folder lies on a file system whose changes it would not all see.
  static std::optional<FolderWatch> open(std::span<const std::filesystem::path> folders);

  // Nothing happened in the folders or to the watched files since the last `drain` (or the
  // opening). Once something was seen, or the queue overflowed, it stays false until the next
  // `drain`. Always false in a forked child: the queue is shared with the parent, and reading
  // it would take the parent's events away.
  bool unchanged();
  // Forgets what happened so far; `files`, when given, is set to what happened to the watched
  // files until then, read in the same pass. False when the watch no longer stands for the
  // folders' names (a folder removed, moved or its file system unmounted) or belongs to the
  // parent of a fork; it is then of no more use.
  bool drain(FileEvents* files = nullptr);
  // The device each watched folder lies on, in the order given, as major << 32 | minor.
  const std::vector<std::uint64_t>& devices() const { return devices_; }
  // Whether `path` (links followed) leads to the watched folder at `index` now: a folder on the
  // way renamed, and another put where it was, leads elsewhere without an event here.
  bool still_at(std::size_t index, const std::filesystem::path& path) const;
  // Watches every folder above `folder` (an absolute path without links) for its own renaming
  // or removal, which then counts as the watch no longer standing for its folders: the path
  // then leads where the folders are, without a look at it. False where one of them can't be
  // watched, or lies where its renames might go unseen.
  bool watch_the_way_to(const std::filesystem::path& folder);

  // Watches the file open at `fd` itself from now on, whichever names it has (it may be open
  // for no more than its path). Watching one file twice gives the same id, to be unwatched as
  // often. Empty when it can't be watched.
  std::optional<FileId> watch_file(int fd);
  void unwatch_file(FileId id);
  // What happened to the file since it was watched or the last drain (everything when events
  // were lost).
  FileEvents file_events(FileId id);

 private:
  struct WatchedFile {
    int uses = 0;
    FileEvents events;
  };
  FolderWatch(FileDescriptor fd, std::vector<int> folder_watches, std::vector<std::uint64_t> devices,
              std::vector<std::uint64_t> inodes);
  void read_events();

  FileDescriptor fd_;
  std::vector<int> folder_watches_;  // and those of the folders on the way to them
  std::vector<std::uint64_t> devices_;
  std::vector<std::uint64_t> inodes_;
  std::map<int, WatchedFile> files_;
  std::uint64_t fork_count_ = 0;
  bool changed_ = false;
  bool overflowed_ = false;
  bool lost_ = false;  // for good
};

}  // namespace vornakel::support
