/*
 * Turns the bytes of a URL component into percent escapes and back, each function in one pass over
 * the bytes with no check that they form valid UTF-8. The decoders differ in what a malformed
 * escape does: one copies it through, the other stops with a fault. Decoded output is not scanned
 * again, so "%2541" becomes "%41".
 */
#include "support/percent_encoding.hpp"

#include "support/ascii.hpp"

namespace vornakel::support {

std::string percent_encode_url_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that a byte such as 0xE9 gives the digit indexes 14 and 9 below, not a negative
    // one.
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 0xF];
    }
  }
  return out;
}

std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // -1 means no escape starts here; then just this character is copied, and what follows a
    // broken "%" is looked at afresh.
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Result<std::string, PercentDecodeFault> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Checked before the digits are read, which keeps both reads in bounds; "%G" at the end is
    // therefore truncated, not bad_digit.
    if (text.size() - i < 3) return std::unexpected(PercentDecodeFault::truncated);
    const int high = hex_digit_value(text[i + 1]);
    const int low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::unexpected(PercentDecodeFault::bad_digit);
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace vornakel::support
