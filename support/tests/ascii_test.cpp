/*
 * Checks hex digit values for each byte value and lower-casing at the edges of the ASCII letters.
 */
#include "support/ascii.hpp"

#include <gtest/gtest.h>

namespace vornakel::support {
namespace {

TEST(Ascii, HexDigitsEitherCaseAndNothingElse) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string_view lower(kLowerHexDigits), upper(kUpperHexDigits);
    // A digit's index in its table is its value: 'B' is missing from the lower table and sits at
    // 11 in the upper.
    const std::size_t at = lower.find(c) != std::string_view::npos ? lower.find(c) : upper.find(c);
    EXPECT_EQ(hex_digit_value(c), at == std::string_view::npos ? -1 : static_cast<int>(at)) << b;
  }
}

TEST(Ascii, LowerFoldsOnlyAsciiLetters) {
  // @, [, ` and { border the letter ranges, so an off-by-one range check would show.
  EXPECT_EQ(ascii_lower(std::string_view("Set-Cookie .GLB \xC3\x89\xFF@[`{")), "set-cookie .glb \xC3\x89\xFF@[`{");
  EXPECT_EQ(ascii_lower(std::string_view()), "");
}

}  // namespace
}  // namespace vornakel::support
