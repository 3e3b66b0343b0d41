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
  // Writes from the start of `fd`, which the caller owns and keeps open.
  explicit StoredZipWriter(int fd) : fd_(fd) {}

  Result<void, CodeMessageError> add_bytes(std::string_view name, std::string_view content);
  // `size` bytes of `source` from its start, whose CRC-32 the caller took while it wrote them.
  Result<void, CodeMessageError> add_file(std::string_view name, int source, std::uint64_t size, std::uint32_t crc);
  // The central directory and the end record; answers the archive's length.
  Result<std::uint64_t, CodeMessageError> finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };
  Result<void, CodeMessageError> start_entry(std::string_view name, std::uint64_t size, std::uint32_t crc);

  int fd_;
  std::uint64_t offset_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace vornakel::local_authoring::archive
