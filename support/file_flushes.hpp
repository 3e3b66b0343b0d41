#pragma once
// Flushes that wait on the disk together: a write made of several files (or renames into several
// folders) waits for them at once, so that they share the file system's journal commits and the
// disk's cache flushes instead of queueing one behind another.
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::support {

// fsync of every descriptor, all waited for at once (each beyond the first on a thread of its
// own, where one can be started). Returns once every one has ended, whatever failed; the error
// is the first in the order given.
Result<void, OsError> fsync_fds_at_once(std::span<const int> fds);
// The same for folders (after renames into several of them).
Result<void, OsError> fsync_directories_at_once(std::span<const std::filesystem::path> dirs);

// Asks the kernel to start writing the range's dirty pages out now, without waiting for them
// (Linux's sync_file_range): a later fsync then finds them written or on their way. Only a hint:
// nothing is made durable by it, and where it is not available it does nothing.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace vornakel::support
