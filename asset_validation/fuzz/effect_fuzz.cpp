// Fuzz target for the effect package check. Each input is checked as it is and, when it looks
// like a ZIP, once more with the CRC-32 of every stored entry set right, so that mutations of
// manifests, shaders and Effekseer binaries get past the archive reader.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "asset_validation/effect/effect_package.hpp"

namespace {

using vornakel::asset_validation::Bytes;

std::uint32_t u16_at(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
std::uint32_t u32_at(const std::string& s, std::size_t at) { return u16_at(s, at) | u16_at(s, at + 2) << 16; }
void set32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Walks the central directory found through the last end record and rewrites the CRC fields
// (central and local) of stored entries whose data lies inside the input. False when nothing
// could be fixed.
bool fix_stored_crcs(std::string& zip) {
  if (zip.size() < 22) return false;
  const std::size_t end = zip.rfind("PK\x05\x06");
  if (end == std::string::npos || end + 22 > zip.size()) return false;
  std::size_t p = u32_at(zip, end + 16);
  bool fixed = false;
  for (std::uint32_t i = 0, n = u16_at(zip, end + 10); i < n && p + 46 <= zip.size(); ++i) {
    if (u32_at(zip, p) != 0x02014B50) break;
    const std::size_t local = u32_at(zip, p + 42);
    const std::uint64_t stored = u32_at(zip, p + 20);
    if (u16_at(zip, p + 10) == 0 && local + 30 <= zip.size()) {
      const std::uint64_t data = std::uint64_t{local} + 30 + u16_at(zip, local + 26) + u16_at(zip, local + 28);
      if (data + stored <= zip.size()) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(zip.data() + data), static_cast<uInt>(stored)));
        set32(zip, p + 16, crc);
        set32(zip, local + 14, crc);
        fixed = true;
      }
    }
    p += 46 + u16_at(zip, p + 28) + u16_at(zip, p + 30) + u16_at(zip, p + 32);
  }
  return fixed;
}

// Outcomes that would be faults whatever the input: a summary beyond the limits, or an error
// that is not one of the check's own.
void check(Bytes input) {
  const auto result = vornakel::asset_validation::validate_effect_package(input);
  if (result) {
    const auto expanded = vornakel::support::json_u64_member(*result, "expanded_bytes");
    const auto decoded = vornakel::support::json_u64_member(*result, "decoded_texture_bytes");
    if (!expanded || *expanded > 67'108'864 || !decoded || *decoded > 268'435'456) std::abort();
  } else if (result.error().code != "invalid_request" || result.error().message.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(Bytes(data, size));
  std::string copy(reinterpret_cast<const char*>(data), size);
  if (fix_stored_crcs(copy) && copy != std::string_view(reinterpret_cast<const char*>(data), size))
    check(vornakel::asset_validation::bytes_of(copy));
  return 0;
}
