#pragma once
// Asset files are checked as one byte sequence held in memory.
#include <cstdint>
#include <span>
#include <string_view>

namespace vornakel::asset_validation {

using Bytes = std::span<const std::uint8_t>;

// Files are often read into a std::string; this views its bytes without copying.
inline Bytes bytes_of(std::string_view text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace vornakel::asset_validation
