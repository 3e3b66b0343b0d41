#pragma once
// One byte range of a `Range` request value ("bytes=first-last", "bytes=first-",
// "bytes=-suffix"), and what a read of stored bytes answers to it. Several ranges, other units
// and anything malformed can't be served.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornakel::support {

// First and last byte, both included.
struct ByteRange {
  std::uint64_t first = 0, last = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The served range of a `Range` value on `total` bytes, or nothing when it can't be served.
std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t total);

// The answer to a read of `total` bytes: all of them without a range (200), the asked part
// (206), or none with "bytes */total" when the range can't be served (416).
struct RangedRead {
  int status = 200;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  std::optional<std::string> content_range;
};
RangedRead ranged_read(const std::string* range, std::uint64_t total);

}  // namespace vornakel::support
