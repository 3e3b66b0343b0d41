#pragma once
// Tells, with one non-blocking read, whether anything happened in a few folders since a chosen
// moment: an entry made, removed or renamed, a file in them written or its attributes changed,
// by this process or any other. The kernel queues the event inside the call that makes the
// change, so once that call has returned the change is seen here.
#include <cstdint>
#include <filesystem>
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
  // Watches each folder itself (a final link is not followed). Empty when a watch can't be had
  // or a folder lies on a file system whose changes it would not all see.
  static std::optional<FolderWatch> open(std::span<const std::filesystem::path> folders);

  // Nothing happened in the folders since the last `drain` (or the opening). Once something was
  // seen, or the queue overflowed, it stays false until the next `drain`. Always false in a
  // forked child: the queue is shared with the parent, and reading it would take the parent's
  // events away.
  bool unchanged();
  // Forgets what happened so far. False when the watch no longer stands for the folders' names
  // (a folder removed, moved or its file system unmounted) or belongs to the parent of a fork;
  // it is then of no more use.
  bool drain();
  // The device each watched folder lies on, in the order given, as major << 32 | minor.
  const std::vector<std::uint64_t>& devices() const { return devices_; }

 private:
  FolderWatch(FileDescriptor fd, std::vector<std::uint64_t> devices);
  enum class Read { nothing, events, lost };
  Read read_events();

  FileDescriptor fd_;
  std::vector<std::uint64_t> devices_;
  std::uint64_t fork_count_ = 0;
  bool changed_ = false;
  bool lost_ = false;  // for good
};

}  // namespace vornakel::support
