#pragma once
// Writes a ZIP32 archive of stored entries, every header byte fixed by the archive profile:
// no compression, dated 1980-01-01 00:00:00, Unix mode 0100600, no data descriptor, no extra
// fields, no comments.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::archive {

class StoredZipWriter {
 public:
  // Writes from `offset` of `fd` on, which the caller owns and keeps open; what lies before
  // `offset` is the caller's (see `adopt`).
  explicit StoredZipWriter(int fd, std::uint64_t offset = 0) : fd_(fd), offset_(offset) {}

  Result<void, CodeMessageError> add_bytes(std::string_view name, std::string_view content);
  // The same, with the CRC-32 that the caller took while it read `content`.
  Result<void, CodeMessageError> add_bytes(std::string_view name, std::string_view content, std::uint32_t crc);
  // Where the next entry's local header goes.
  std::uint64_t offset() const { return offset_; }
  // Takes on the entries that `later` wrote into the same file, as if this writer had written
  // them: they must follow this writer's last entry, `shift` bytes further on than `later`
  // put them (after the caller moved their bytes).
  Result<void, CodeMessageError> adopt(const StoredZipWriter& later, std::int64_t shift);
  // The central directory and the end record; answers the archive's length.
  Result<std::uint64_t, CodeMessageError> finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };
  Result<void, CodeMessageError> write_here(std::string_view bytes);

  int fd_;
  std::uint64_t offset_ = 0;
  std::uint64_t start_ = offset_;
  std::vector<Entry> entries_;
};

}  // namespace vornakel::local_authoring::archive
