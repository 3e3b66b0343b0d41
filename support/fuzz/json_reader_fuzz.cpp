// Fuzz target for the JSON text reader: any bytes are read; what reads must come back the same
// through the compact writer, and a refusal must say where and why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json.hpp"
#include "support/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = vornakel::support::parse_json_text(text);
  if (!read) {
    if (read.error().to_string().empty()) std::abort();
    return 0;
  }
  auto again = vornakel::support::parse_json_text(vornakel::support::to_compact_json(*read));
  if (!again || !vornakel::support::json_equal(*read, *again)) std::abort();
  return 0;
}
