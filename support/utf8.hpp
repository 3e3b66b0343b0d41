#pragma once
// UTF-8 helpers. Texts are std::string holding UTF-8; "characters" are Unicode scalar values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornakel::support {

bool is_valid_utf8(std::string_view bytes);
// Number of scalar values; counts each invalid byte as one when the text is not valid UTF-8.
std::size_t utf8_scalar_count(std::string_view text);
// Decodes the scalar value at `pos` and advances `pos`; nullopt (pos unchanged) on invalid bytes.
std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& pos);
// The first `limit` scalar values, never splitting one; an invalid byte counts as one.
std::string_view utf8_first_scalars(std::string_view text, std::size_t limit);
void utf8_append(std::string& out, char32_t scalar);

// Unicode White_Space (includes U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000).
bool is_unicode_white_space(char32_t c);
// Removes Unicode white space at both ends.
std::string_view trim_unicode_white_space(std::string_view text);
// U+0000..U+001F and U+007F..U+009F.
bool is_control_character(char32_t c);
bool contains_control_character(std::string_view text);

// Letters A to Z as a to z; every other byte as it is (header and scheme names are ASCII).
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace vornakel::support
