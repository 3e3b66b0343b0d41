/*
 * Decodes, checks, counts, trims and writes UTF-8. One strict decoder sets what counts as valid,
 * and the functions that scan a text are built on it. It leaves the position alone on failure, so
 * each caller chooses what to do: the validity check stops, while the others step over one byte
 * and go on.
 */
#include "support/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vornakel::support {

std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t length;
  char32_t value;
  char32_t min;
  // C0 and C1 could only start overlong forms, F5 and above only values past U+10FFFF, and 80 to
  // BF are continuation bytes, so none of them is a lead. `min` is the smallest value that needs
  // this length.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Checked before any continuation byte is read; the subtraction cannot wrap, as pos is below the
  // size here.
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 81 82 gives 0x3, then 0xC1, then 0x3042.
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not scalar values.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  // Moved only after every check has passed, which keeps pos unchanged on failure.
  pos += length;
  return value;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Runs of ASCII, the bulk of most texts, eight bytes at a time.
    for (std::uint64_t word; bytes.size() - pos >= sizeof word; pos += sizeof word) {
      // Copied because the position need not be aligned for a 64-bit read.
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      // A set top bit in any byte means non-ASCII. The byte loop below then walks up to that byte,
      // and the decoder takes it from there.
      if ((word & 0x8080808080808080u) != 0) break;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
    if (pos < bytes.size() && !utf8_decode_next(bytes, pos)) return false;
  }
  return true;
}

std::size_t utf8_scalar_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Stepping one byte keeps the loop moving and lets a valid sequence right after a broken one
    // still be decoded.
    if (!utf8_decode_next(text, pos)) ++pos;
    ++count;
  }
  return count;
}

void utf8_append(std::string& out, char32_t c) {
  // A non-scalar value cannot be written as UTF-8; it becomes U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // The lead byte takes the top bits and each later byte six more: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// One forward pass notes where the first kept character starts and where the last one ends. For "
// a b " these are 2 and 5, so the inner space stays. The result is a view into `text` and lives no
// longer than its bytes.
std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto c = utf8_decode_next(text, pos);
    if (!c) ++pos;  // an invalid byte is kept: it is not white space
    if (!c || !is_unicode_white_space(*c)) {
      // The text's size stands for "nothing kept yet"; a real start is always below it.
      if (begin == text.size()) begin = start;
      end = pos;
    }
  }
  // True for an empty text and for one of white space only, where `begin` and `end` still have
  // their first values.
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool contains_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utf8_decode_next(text, pos);
    if (!c) {
      ++pos;
      continue;
    }
    if (is_control_character(*c)) return true;
  }
  return false;
}

// Returns the whole text when it has no more than `limit` scalars, and an empty view for a limit
// of 0.
std::string_view utf8_first_scalars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    if (!utf8_decode_next(text, pos)) ++pos;
  }
  return text.substr(0, pos);
}

}  // namespace vornakel::support
