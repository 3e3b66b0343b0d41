/*
 * Checks URL percent encoding and its two decoders against fixed texts. One table drives both
 * decoders, so each row pins what the lenient one returns and whether the strict one agrees or
 * reports a fault.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/percent_encoding.hpp"

namespace vornakel::support {
namespace {

TEST(PercentEncoding, EncodesAllButUnreservedBytes) {
  EXPECT_EQ(percent_encode_url_component("a-Z.0_~ /%音"), "a-Z.0_~%20%2F%25%E9%9F%B3");
}

TEST(PercentEncoding, LenientAndStrictDecodingDifferOnlyOnBrokenEscapes) {
  struct Case {
    std::string text;
    std::string lenient;
    std::optional<PercentDecodeFault> strict_fault;  // none: strict gives the lenient text
  };
  // A % with fewer than two characters after it is truncated; with two that are not both hex
  // digits it is a bad digit. Lenient decoding keeps such a % and reads on: in "%%41" the first %
  // stays and %41 becomes A.
  const Case cases[] = {
      {"a%20b+c", "a b+c", std::nullopt},
      {"%e9%9F%b3", "\xe9\x9f\xb3", std::nullopt},
      {"%2", "%2", PercentDecodeFault::truncated},
      {"ab%", "ab%", PercentDecodeFault::truncated},
      {"%4G%41", "%4GA", PercentDecodeFault::bad_digit},
      {"%%41", "%A", PercentDecodeFault::bad_digit},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode_lenient(c.text), c.lenient) << c.text;
    const auto strict = percent_decode_strict(c.text);
    if (c.strict_fault) {
      ASSERT_FALSE(strict) << c.text;
      EXPECT_EQ(strict.error(), *c.strict_fault) << c.text;
    } else {
      ASSERT_TRUE(strict) << c.text;
      EXPECT_EQ(*strict, c.lenient) << c.text;
    }
  }
}

}  // namespace
}  // namespace vornakel::support
