/*
 * Checks the UTF-8 helpers at the edges where they change behaviour: encoded lengths, broken
 * sequences, white space and control ranges. Validity and counting share one table, so both must
 * treat the same broken bytes consistently. Appending is checked by decoding what was written.
 */
#include <gtest/gtest.h>

#include "support/utf8.hpp"

namespace vornakel::support {
namespace {

TEST(Utf8, ValidityAndScalarCount) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::size_t scalars;
  };
  // Counts in invalid rows come from decoding failing byte by byte: F4 90 80 80 is refused at F4,
  // then each following byte is refused as a lead, which gives 4. Literals are split after some
  // escapes because a hex escape would take in following letters such as "a" or "b".
  const Case cases[] = {
      {"", true, 0},
      {"abc", true, 3},
      {"\xE3\x81\x82\xE3\x81\x84", true, 2},            // あい
      {"\xF0\x9F\x98\x80", true, 1},                    // U+1F600
      {"\xF4\x8F\xBF\xBF", true, 1},                    // U+10FFFF
      {"\xF4\x90\x80\x80", false, 4},                   // past U+10FFFF
      {"\xED\xA0\x80", false, 3},                       // lone surrogate U+D800
      {"\xC0\xAF", false, 2},                           // overlong "/"
      {"\xE0\x80\xAF", false, 3},                       // overlong, three bytes
      {"\xE3\x81", false, 2},                           // truncated
      {"a\x80" "b", false, 3},                          // stray continuation byte
      {"\xFF", false, 1},
      {std::string_view("a\0b", 3), true, 3},
      // Past eight ASCII bytes, which are read as one word.
      {"abcdefgh\xE3\x81\x82" "abcdefghij", true, 19},
      {"abcdefgh\x80", false, 9},
      {"abcdefghijklmnop\xE3\x81", false, 18},
      {"abcdefg\xE3\x81\x82" "abcdefgh\xC0\xAF", false, 18},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(utf8_scalar_count(c.bytes), c.scalars) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Utf8, DecodeLeavesPositionOnInvalidBytes) {
  // U+3042 in three bytes, then a lone continuation byte on which the second call must fail.
  const std::string_view text = "\xE3\x81\x82\x80";
  std::size_t pos = 0;
  EXPECT_EQ(utf8_decode_next(text, pos), std::optional<char32_t>(U'\u3042'));
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(utf8_decode_next(text, pos), std::nullopt);
  EXPECT_EQ(pos, 3u);
}

TEST(Utf8, AppendRoundTripsAndReplacesNonScalars) {
  // Both sides of each change in encoded length: U+007F takes one byte, U+0080 and U+07FF two,
  // U+0800 and U+FFFF three, U+10000 and U+10FFFF four.
  for (char32_t c : {U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string out;
    utf8_append(out, c);
    std::size_t pos = 0;
    EXPECT_EQ(utf8_decode_next(out, pos), std::optional<char32_t>(c));
    EXPECT_EQ(pos, out.size());
  }
  std::string out;
  // A surrogate and a value past the last code point are given as numbers, since no character
  // literal can name them. Each becomes the three bytes of U+FFFD.
  utf8_append(out, 0xD800);
  utf8_append(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xE3\x80\x80名前\xE3\x80\x80", "名前"},          // U+3000
      {"\xC2\x85" "a" "\xC2\xA0", "a"},                  // U+0085, U+00A0
      {"\xE2\x80\x8A" "a b" "\xE2\x80\xA8\xE2\x80\xAF\xE2\x81\x9F", "a b"},
      {"\xE1\x9A\x80" "a" "\xE2\x80\xA9", "a"},          // U+1680, U+2029
      {"\xE2\x80\x8B" "a" "\xE2\x80\x8B", "\xE2\x80\x8B" "a" "\xE2\x80\x8B"},  // U+200B is not white space
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},          // nor is U+FEFF
      {"   ", ""},
      {"", ""},
      {" \x80 ", "\x80"},                                // an invalid byte stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << testing::PrintToString(std::string(c.in));
}

TEST(Utf8, ControlCharacters) {
  for (char32_t c : {U'\0', U'\t', U'\x1F', U'\x7F', U'\x80', U'\x85', U'\x9F'}) EXPECT_TRUE(is_control_character(c));
  // U+0020, U+007E and U+00A0 lie just outside the two control ranges.
  for (char32_t c : {U' ', U'~', U'\xA0', U'\u3000', U'\u200B'}) EXPECT_FALSE(is_control_character(c));
  EXPECT_TRUE(contains_control_character("a\tb"));
  EXPECT_TRUE(contains_control_character("a\xC2\x9F"));
  // The first character contains the byte 0x90, so a test of raw bytes instead of decoded values
  // would wrongly find a control character here.
  EXPECT_FALSE(contains_control_character("名前 a\xC2\xA0"));
  EXPECT_FALSE(contains_control_character("\xFF"));
}

}  // namespace
}  // namespace vornakel::support
