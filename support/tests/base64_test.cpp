#include <gtest/gtest.h>

#include "support/base64.hpp"

namespace vornakel::support {
namespace {

TEST(Base64, EncodesAndDecodesKnownVectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string_view("\xFB\xFF\0", 3), "+/8A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode_strict(text), std::optional<std::string>(bytes)) << text;
  }
}

TEST(Base64, StrictDecodingRefusesNonCanonicalText) {
  using namespace std::string_view_literals;
  for (std::string_view text : {
           "Zh=="sv,      // unused bits of the last symbol set
           "Zm9="sv,      // same, one padding character
           "Zg"sv,        // missing padding
           "Zg="sv,       // short padding
           "Zg==="sv,     // too long
           "Zg==Zg=="sv,  // padding in the middle
           "Z==="sv,      // three padding characters
           "=Zg="sv,
           "Zm 9v"sv,     // white space
           "Zm9v\n"sv,
           "Zm-_"sv,      // URL-safe alphabet
           "Zm9\0"sv,
       }) {
    EXPECT_EQ(base64_decode_strict(text), std::nullopt) << testing::PrintToString(std::string(text));
  }
}

}  // namespace
}  // namespace vornakel::support
