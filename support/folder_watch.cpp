#include "support/folder_watch.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>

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

}  // namespace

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

FolderWatch::FolderWatch(FileDescriptor fd, std::vector<std::uint64_t> devices)
    : fd_(std::move(fd)), devices_(std::move(devices)), fork_count_(fork_count()) {}

std::optional<FolderWatch> FolderWatch::open(std::span<const std::filesystem::path> folders) {
  FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.valid()) return std::nullopt;
  std::vector<std::uint64_t> devices;
  for (const std::filesystem::path& folder : folders) {
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statfs fs;
    struct stat st;
    if (!dir.valid() || ::fstatfs(dir.get(), &fs) != 0 || !watch_sees_every_change(fs.f_type) ||
        ::fstat(dir.get(), &st) != 0)
      return std::nullopt;
    if (::inotify_add_watch(watch.get(), folder.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) return std::nullopt;
    devices.push_back((static_cast<std::uint64_t>(major(st.st_dev)) << 32) | minor(st.st_dev));
  }
  return FolderWatch(std::move(watch), std::move(devices));
}

FolderWatch::Read FolderWatch::read_events() {
  alignas(struct inotify_event) char buffer[4096];
  ssize_t got;
  do got = ::read(fd_.get(), buffer, sizeof buffer);
  while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN ? Read::nothing : Read::lost;
  if (got == 0) return Read::lost;
  for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
    if (event->mask & kLost) return Read::lost;
    at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
  }
  return Read::events;
}

bool FolderWatch::unchanged() {
  if (changed_ || fork_count_ != fork_count()) return false;
  const Read read = read_events();
  if (read == Read::nothing) return true;
  changed_ = true;
  lost_ = lost_ || read == Read::lost;
  return false;
}

bool FolderWatch::drain() {
  if (fork_count_ != fork_count()) return false;
  for (Read read = Read::events; !lost_ && read != Read::nothing;) {
    read = read_events();
    lost_ = read == Read::lost;
  }
  if (lost_) return false;
  changed_ = false;
  return true;
}

}  // namespace vornakel::support
