// Fuzz target for the JSON text reader: any bytes are read; what reads must come back the same
// through the compact writer, and a refusal must say where and why. A text in memory and the same
// bytes streamed one at a time are read by different steps: both must accept or refuse it alike
// (their texts may differ where a refusal is reported, not whether), and give trees alike down
// to each number's kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json.hpp"
#include "support/json_text.hpp"

namespace {

bool same_kinds(const vornakel::Json& a, const vornakel::Json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_kinds(a[i], b[i])) return false;
  } else if (a.is_object()) {
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !same_kinds(*i, *j)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = vornakel::support::parse_json_text(text);
  vornakel::support::StringByteSource source(text, 1);
  auto streamed = vornakel::support::parse_json_stream(source);
  if (read.has_value() != streamed.has_value()) std::abort();
  if (!read) {
    if (read.error().to_string().empty()) std::abort();
    return 0;
  }
  if (!vornakel::support::json_equal(*read, *streamed) || !same_kinds(*read, *streamed)) std::abort();
  auto again = vornakel::support::parse_json_text(vornakel::support::to_compact_json(*read));
  if (!again || !vornakel::support::json_equal(*read, *again)) std::abort();
  return 0;
}
