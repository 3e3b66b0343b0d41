/*
 * Spreads fsync calls over threads: the calling thread flushes the first descriptor while
 * beside_this_thread takes the rest, and their futures are then collected in order. Folders are
 * first opened as descriptors, then go the same way.
 */
#include "support/file_flushes.hpp"

#include <future>
#include <utility>
#include <vector>

#include <fcntl.h>

#include "support/beside_thread.hpp"
#include "support/files.hpp"

namespace vornakel::support {

Result<void, OsError> fsync_fds_at_once(std::span<const int> fds) {
  if (fds.empty()) return {};
  std::vector<std::future<Result<void, OsError>>> others;
  others.reserve(fds.size() - 1);
  for (const int fd : fds.subspan(1)) others.push_back(beside_this_thread([fd] { return fsync_fd(fd); }));
  Result<void, OsError> first = fsync_fd(fds.front());
  // Every flush is waited for before returning: the caller may close the descriptors, or go on
  // to what relies on them.
  for (auto& other : others) {
    Result<void, OsError> done = other.get();
    // With descriptors 3, 4 and 5 where 4 and 5 fail, the error of 4 is kept and that of 5
    // dropped.
    if (first && !done) first = std::move(done);
  }
  return first;
}

Result<void, OsError> fsync_directories_at_once(std::span<const std::filesystem::path> dirs) {
  std::vector<FileDescriptor> open;
  open.reserve(dirs.size());
  for (const std::filesystem::path& dir : dirs) open.push_back(TRY(open_no_follow(dir, O_RDONLY | O_DIRECTORY)));
  std::vector<int> fds;
  fds.reserve(open.size());
  for (const FileDescriptor& fd : open) fds.push_back(fd.get());
  return fsync_fds_at_once(fds);
}

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
  // sync_file_range takes a length of 0 as "to the end of the file", so an empty range has to stop
  // here.
  if (length == 0) return;
  (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

}  // namespace vornakel::support
