/*
 * Reads a file's kind, size and times through statx, so that two readings can be compared to see
 * whether a file has changed. One private helper makes the system call. The path entry and the
 * descriptor entry differ only in the directory, path and flags they give it, so both fill a
 * snapshot by the same rules. The comparison works on two finished snapshots and makes no system
 * call. A failed call comes back as an OsError and never as a half-filled snapshot.
 */
#include "local_authoring/mcp/file_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>


namespace vornakel::local_authoring::mcp {

namespace {

// Joins seconds and the nanosecond part into one number, so that times compare with a single ==.
// For example, 2 s and 5 ns give 2,000,000,005. A signed 64-bit count reaches about 292 years
// either side of the epoch.
std::int64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The flags decide what is read: with AT_SYMLINK_NOFOLLOW the path's own final entry, with
// AT_EMPTY_PATH and an empty path the open file behind dirfd.
Result<FileSnapshot, support::OsError> snapshot(int dirfd, const char* path, int flags) {
  struct statx st {};
  // A call broken off by a signal is simply made again. Any other errno ends the loop as an error,
  // and it is read at once, before another call can change it.
  while (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    if (errno != EINTR) return std::unexpected(support::OsError::from_errno(errno));
  FileSnapshot shot;
  // statx puts the file type and the permission bits in one mode field. The S_IS macros look at
  // the type alone, so at most one of these three flags is set. All three stay false for a pipe, a
  // socket or a device.
  shot.directory = S_ISDIR(st.stx_mode);
  shot.link = S_ISLNK(st.stx_mode);
  shot.regular = S_ISREG(st.stx_mode);
  shot.size = st.stx_size;
  // The kernel sets STATX_BTIME in the returned mask only when the file system supplied a creation
  // time, so asking for it is not enough. Without the bit the field has no meaning, and 0 is
  // stored instead.
  shot.created_ns = (st.stx_mask & STATX_BTIME) != 0 ? nanoseconds(st.stx_btime) : 0;
  shot.modified_ns = nanoseconds(st.stx_mtime);
  return shot;
}

}  // namespace

// AT_FDCWD makes a relative path count from the current working directory. Only a link in the last
// part of the path is left unfollowed; links in the folders before it are still resolved.
Result<FileSnapshot, support::OsError> snapshot_path_no_follow(const std::filesystem::path& path) {
  return snapshot(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

// The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself. The answer
// therefore stays with the opened file, even if its name has since been moved or given to another
// file. The descriptor is only read and stays open, still owned by the caller.
Result<FileSnapshot, support::OsError> snapshot_open_file(int fd) { return snapshot(fd, "", AT_EMPTY_PATH); }

// True speaks of equal metadata; the contents are not read. A default-constructed snapshot has
// regular unset, so it equals nothing, not even itself.
bool same_regular_file_snapshot(const FileSnapshot& a, const FileSnapshot& b) {
  for (const FileSnapshot* s : {&a, &b})
    if (s->directory || s->link || !s->regular) return false;
  // Where neither snapshot has a creation time, both hold 0 and that test passes, so size and
  // last-write time decide alone. If one side has a creation time and the other has 0, the result
  // is false.
  return a.size == b.size && a.created_ns == b.created_ns && a.modified_ns == b.modified_ns;
}

}  // namespace vornakel::local_authoring::mcp
