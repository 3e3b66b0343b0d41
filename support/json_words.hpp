#pragma once
// Eight bytes of a JSON text at a time: the word tests shared by the reader and the writers.
#include <bit>
#include <cstdint>
#include <cstring>

namespace vornakel::support::json_words {

// A byte's value in each of a word's eight bytes; their high bits; the bits below them.
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;
constexpr std::uint64_t lows = 0x7f7f7f7f7f7f7f7fULL;

// The eight bytes at `p`, the first of them in the lowest byte of the word.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// The high bit of each byte of `x` that a JSON string cannot hold as it is (below 0x20, a quote,
// a backslash). Exact up to the first such byte: a borrow out of it may mark bytes after it, so
// the lowest mark is the first such byte, and no mark means none.
constexpr std::uint64_t escape_marks(std::uint64_t x) {
  const auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v; };
  return (((x - ones * 0x20) & ~x) | zero_bytes(x ^ (ones * '"')) | zero_bytes(x ^ (ones * '\\'))) & highs;
}

// The high bit of each byte of `x` equal to `c`, exact for every byte (no borrow crosses one).
constexpr std::uint64_t equal_bytes(std::uint64_t x, unsigned char c) {
  const std::uint64_t t = x ^ (ones * c);
  return ~(((t & lows) + lows) | t) & highs;
}

// The high bit of each byte of `x` below 0x20, exact for every byte.
constexpr std::uint64_t control_bytes(std::uint64_t x) { return ~(((x & lows) + ones * (0x80 - 0x20)) | x) & highs; }

// The high bit of each quote and backslash of `x`, exact for every byte.
constexpr std::uint64_t quote_bytes(std::uint64_t x) { return equal_bytes(x, '"') | equal_bytes(x, '\\'); }

// The index in its word of the byte the lowest mark of `marks` (not 0) is for.
constexpr unsigned first_marked_byte(std::uint64_t marks) { return static_cast<unsigned>(std::countr_zero(marks)) / 8; }

}  // namespace vornakel::support::json_words
