/*
 * Decodes little-endian ZIP records from fixed offsets and finds the end record by scanning
 * backwards. The braces fill the structs by position, so their order must follow the field order.
 */
#include "asset_validation/zip/zip_container.hpp"

namespace vornakel::asset_validation::zip {

EndRecord read_end_record(const std::uint8_t* p) {
  return {le16(p + 4), le16(p + 6), le16(p + 8), le16(p + 10), le32(p + 12), le32(p + 16), le16(p + 20)};
}

CentralHeader read_central_header(const std::uint8_t* p) {
  return {le32(p),      le16(p + 6),  le16(p + 8),  le16(p + 10), le32(p + 16), le32(p + 20), le32(p + 24),
          le16(p + 28), le16(p + 30), le16(p + 32), le16(p + 34), le32(p + 38), le32(p + 42)};
}

LocalHeader read_local_header(const std::uint8_t* p) {
  return {le32(p), le16(p + 4), le16(p + 6), le16(p + 8), le32(p + 14), le32(p + 18), le32(p + 22), le16(p + 26),
          le16(p + 28)};
}

std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> tail) {
  if (tail.size() < kEndRecordBytes) return std::nullopt;
  for (std::size_t p = tail.size() - kEndRecordBytes;; --p) {
    // In a 30-byte tail, a record at 5 must declare a 3-byte comment, which stops signature bytes
    // inside a comment from matching by chance.
    if (le32(tail.data() + p) == kEndSignature && le16(tail.data() + p + 20) == tail.size() - kEndRecordBytes - p)
      return p;
    // Tested before --p, which would wrap the unsigned position.
    if (p == 0) return std::nullopt;
  }
}

}  // namespace vornakel::asset_validation::zip
