#pragma once
// ASCII case folding and hexadecimal digits: names, schemes, extensions and escapes are ASCII, so
// these never depend on the C locale.
#include <string>
#include <string_view>

#include "support/utf8.hpp"

namespace vornakel::support {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of one hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with letters A to Z as a to z (one byte at a time: ascii_lower of utf8.hpp).
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace vornakel::support
