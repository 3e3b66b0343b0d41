#pragma once

// Keys in the order JSON objects' maps and std::string keep them: byte by byte, unsigned, a key
// before every longer key it begins. Most keys a search passes differ from the one sought in
// their first byte, which is compared here before the rest is handed to memcmp (through char_traits,
// which the compiler also evaluates in constant expressions); a search through std::string_view's
// own comparison calls memcmp for every key it passes.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vornakel::support {

// Inlined where it is called: a map's search runs it at every node it passes.
[[gnu::always_inline]] constexpr int compare_keys(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a.front() != b.front())
    return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front()) ? -1 : 1;
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  if (common != 0) {
    if (const int order = std::char_traits<char>::compare(a.data(), b.data(), common); order != 0) return order;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The order above as a map's comparison, for keys of any string type.
struct KeyLess {
  using is_transparent = void;
  [[gnu::always_inline]] bool operator()(std::string_view a, std::string_view b) const noexcept {
    return compare_keys(a, b) < 0;
  }
};

// Whether a list sorted in that order holds the key.
constexpr bool sorted_keys_hold(std::span<const std::string_view> sorted, std::string_view key) {
  std::size_t low = 0;
  std::size_t high = sorted.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = compare_keys(sorted[middle], key);
    if (order == 0) return true;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

}  // namespace vornakel::support
