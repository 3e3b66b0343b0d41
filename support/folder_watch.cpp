/*
 * Tells whether watched folders may have changed, using an inotify queue in place of reading them
 * again. open sets up the folder watches; read_events then empties the queue into flags shared by
 * the queries: changed_ and overflowed_ last until drain clears them, while lost_ stays set there
 * and makes drain fail. Doubt counts as change, so an overflow, a read error or a fork gives the
 * pessimistic answer. Files can be watched as well, with events gathered per watch.
 */
#include "support/folder_watch.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vornakel::support {

namespace {

// Counts the forks this process came out of, so that a watch knows when it was inherited.
std::atomic<std::uint64_t> forks_into_this_process{0};

// The handler runs in the child of a fork and raises the child's own counter. A watch made at
// count 0 thus sees 1 in the child and 0 in the parent, and the mismatch marks it as inherited.
std::uint64_t fork_count() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    (void)::pthread_atfork(nullptr, nullptr, [] { forks_into_this_process.fetch_add(1, std::memory_order_relaxed); });
  });
  return forks_into_this_process.load(std::memory_order_relaxed);
}

// Every way the folder or an entry in it can change; never the reading ones (open, access,
// close without writing), so that reading the files leaves the queue empty.
constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
// The watch no longer follows the folder's name.
constexpr std::uint32_t kLost = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// Every way a file itself can change, through any of its names. (A close after writing follows
// a write, which is seen already.)
constexpr std::uint32_t kFileChanges = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

// A list of accepted types: one not named here is refused, since on a network file system, for
// example, another machine's changes raise no inotify event.
bool watch_sees_every_change(std::int64_t file_system_type) {
  switch (static_cast<std::uint32_t>(file_system_type)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0xF2F52010u:  // f2fs
      return true;
    default:
      return false;
  }
}

FolderWatch::FolderWatch(FileDescriptor fd, std::vector<int> folder_watches, std::vector<std::uint64_t> devices,
                         std::vector<std::uint64_t> inodes)
    : fd_(std::move(fd)),
      folder_watches_(std::move(folder_watches)),
      devices_(std::move(devices)),
      inodes_(std::move(inodes)),
      fork_count_(fork_count()) {}

std::optional<FolderWatch> FolderWatch::open(std::span<const std::filesystem::path> folders) {
  FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.valid()) return std::nullopt;
  std::vector<int> watches;
  std::vector<std::uint64_t> devices, inodes;
  for (const std::filesystem::path& folder : folders) {
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statfs fs;
    struct stat st;
    if (!dir.valid() || ::fstatfs(dir.get(), &fs) != 0 || !watch_sees_every_change(fs.f_type) ||
        ::fstat(dir.get(), &st) != 0)
      return std::nullopt;
    const int wd = ::inotify_add_watch(watch.get(), folder.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return std::nullopt;
    watches.push_back(wd);
    // Packs major and minor into one number: device 8:1 becomes 0x800000001. still_at has to build
    // it the same way for the comparison to hold.
    devices.push_back((static_cast<std::uint64_t>(major(st.st_dev)) << 32) | minor(st.st_dev));
    inodes.push_back(st.st_ino);
  }
  return FolderWatch(std::move(watch), std::move(watches), std::move(devices), std::move(inodes));
}

void FolderWatch::read_events() {
  alignas(struct inotify_event) char buffer[4096];
  while (!lost_) {
    ssize_t got;
    do got = ::read(fd_.get(), buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    // EAGAIN is the normal end, an empty queue. Another error or a read of 0 means that events can
    // no longer be relied on, so the watch is given up.
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      changed_ = lost_ = true;
      return;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      // Events vary in size: a header of 16 bytes with a name field of 16 moves the position by
      // 32.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      // An overflow event carries wd -1 and would match no watch, so it is tested for first.
      if (event->mask & IN_Q_OVERFLOW) {
        changed_ = overflowed_ = true;
      } else if (std::find(folder_watches_.begin(), folder_watches_.end(), event->wd) != folder_watches_.end()) {
        changed_ = true;
        lost_ = lost_ || (event->mask & kLost) != 0;
      } else if (auto file = files_.find(event->wd); file != files_.end()) {
        // (An unwatched file's last events, its removal from the watch among them, are not ours.)
        changed_ = true;
        if (event->mask & IN_MODIFY) file->second.events.written = true;
        if (event->mask & ~std::uint32_t{IN_MODIFY}) file->second.events.other = true;
        if (event->mask & (IN_DELETE_SELF | IN_IGNORED)) file->second.events.ended = true;
      }
    }
  }
}

bool FolderWatch::unchanged() {
  // A forked child shares the queue with its parent, so reading here would take away events the
  // parent needs.
  if (fork_count_ != fork_count()) return false;
  if (!changed_) read_events();
  return !changed_;
}

bool FolderWatch::drain(FileEvents* files) {
  if (fork_count_ != fork_count()) return false;
  read_events();
  if (files != nullptr) {
    *files = FileEvents{};
    for (const auto& [wd, file] : files_) *files |= file.events;
    if (overflowed_) *files = FileEvents{true, true, true};
  }
  // Checked after the files are filled in, so the caller has their events even when the answer is
  // false.
  if (lost_) return false;
  changed_ = overflowed_ = false;
  for (auto& [wd, file] : files_) file.events = FileEvents{};
  return true;
}

bool FolderWatch::still_at(std::size_t index, const std::filesystem::path& path) const {
  struct stat st;
  return index < inodes_.size() && ::stat(path.c_str(), &st) == 0 && st.st_ino == inodes_[index] &&
         ((static_cast<std::uint64_t>(major(st.st_dev)) << 32) | minor(st.st_dev)) == devices_[index];
}

bool FolderWatch::watch_the_way_to(const std::filesystem::path& folder) {
  if (fork_count_ != fork_count() || lost_ || !folder.is_absolute()) return false;
  // ("/" itself is never renamed or removed.)
  for (std::filesystem::path above = folder.parent_path(); above != above.root_path(); above = above.parent_path()) {
    struct statfs fs;
    if (::statfs(above.c_str(), &fs) != 0 || !watch_sees_every_change(fs.f_type)) return false;
    const int wd = ::inotify_add_watch(fd_.get(), above.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return false;
    // Kept with the folder watches, so a move or removal above sets lost_ too. No inode is
    // recorded, which is why still_at checks its index against inodes_.
    folder_watches_.push_back(wd);
  }
  return true;
}

std::optional<FolderWatch::FileId> FolderWatch::watch_file(int fd) {
  if (fork_count_ != fork_count() || lost_) return std::nullopt;
  // The descriptor's own entry leads to the open file whatever became of its names.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kFileChanges | IN_MASK_ADD);
  if (wd < 0) return std::nullopt;
  // inotify returns the same number for a file already watched, so a second call raises uses to 2
  // and unwatch_file must be called twice to end the watch.
  ++files_[wd].uses;
  return wd;
}

void FolderWatch::unwatch_file(FileId id) {
  auto file = files_.find(id);
  if (file == files_.end() || --file->second.uses > 0) return;
  files_.erase(file);
  // In a forked child this would remove the watch from the parent's queue, so there just the entry
  // is dropped.
  if (fork_count_ == fork_count()) (void)::inotify_rm_watch(fd_.get(), id);
}

FolderWatch::FileEvents FolderWatch::file_events(FileId id) {
  if (fork_count_ != fork_count()) return FileEvents{true, true, true};
  read_events();
  // Lost events could have concerned any file, so all three flags are reported. Reading them
  // clears nothing; drain does that.
  if (overflowed_ || lost_) return FileEvents{true, true, true};
  auto file = files_.find(id);
  return file != files_.end() ? file->second.events : FileEvents{true, true, true};
}

}  // namespace vornakel::support
