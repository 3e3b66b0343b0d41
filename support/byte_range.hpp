#pragma once
// What a read of stored bytes answers to a `Range` request value: one range ("bytes=first-last",
// "bytes=first-", "bytes=-suffix", an end past the file clamped to it), the whole file for a
// list of ranges that holds a satisfiable one (as servers do that send no multipart answers),
// or nothing for other units, anything malformed and ranges that lie past the file.
#include <cstdint>
#include <optional>
#include <string>

namespace vornakel::support {

// The answer to a read of `total` bytes: all of them without a range or for a list of ranges
// (200), the asked part (206), or none with "bytes */total" when the value can't be served (416).
struct RangedRead {
  int status = 200;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  std::optional<std::string> content_range;
};
RangedRead ranged_read(const std::string* range, std::uint64_t total);

}  // namespace vornakel::support
