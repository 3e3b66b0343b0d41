#include "local_authoring/core/file_stamp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace vornakel::local_authoring {

namespace {

std::int64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

std::int64_t realtime_now_ns() {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<FileStamp> stamp_of(int dir, const char* path, int flags) {
  // Read before the attributes, so that it is never later than the moment they describe.
  const std::int64_t taken = realtime_now_ns();
  struct statx st;
  if (::statx(dir, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::nullopt;
  const unsigned needed = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
  if ((st.stx_mask & needed) != needed || !S_ISREG(st.stx_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.taken_ns = taken;
  stamp.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  stamp.inode = st.stx_ino;
  stamp.size = st.stx_size;
  stamp.modified_ns = nanoseconds(st.stx_mtime);
  stamp.changed_ns = nanoseconds(st.stx_ctime);
  if (st.stx_mask & STATX_BTIME) stamp.born_ns = nanoseconds(st.stx_btime);
  return stamp;
}

}  // namespace

std::optional<FileStamp> stamp_file(const std::filesystem::path& path) {
  return stamp_of(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<FileStamp> stamp_open_file(int fd) { return stamp_of(fd, "", AT_EMPTY_PATH); }

bool stamp_is_settled(const FileStamp& stamp) {
  // (A change time ahead of the clock, or a clock that could not be read, settles nothing.)
  return stamp.taken_ns - stamp.changed_ns >= kFileClockTickNs;
}

}  // namespace vornakel::local_authoring
