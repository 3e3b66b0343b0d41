/*
 * Checks that json_equal compares by value while keeping integers apart from floats, and that
 * json_same_text also tells 0.0 from -0.0. One table of pairs runs through both functions, with
 * the compact written text deciding what json_same_text must answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/json.hpp"
#include "support/json_same_text.hpp"
#include "support/json_number_array.hpp"
#include "support/json_text.hpp"
#include "support/tests/typed_arrays.hpp"

namespace vornakel::support {
namespace {

using testing::float32s;

TEST(JsonEqual, KeepsIntegerAndFloatApart) {
  EXPECT_FALSE(json_equal(Json(2), Json(2.0)));
  EXPECT_TRUE(json_equal(Json(std::uint64_t{2}), Json(std::int64_t{2})));
  // As 64-bit patterns these two are identical, so a comparison that cast one side to the other's
  // type would call them equal.
  EXPECT_FALSE(json_equal(Json(std::int64_t{-1}), Json(std::uint64_t{18446744073709551615u})));
  EXPECT_TRUE(json_equal(Json::parse(R"({"a":[1,{"b":null}]})"), Json::parse(R"({"a":[1,{"b":null}]})")));
  EXPECT_FALSE(json_equal(Json::parse(R"({"a":[1]})"), Json::parse(R"({"a":[1.0]})")));
  EXPECT_FALSE(json_equal(Json::object(), Json()));
}

// Equal values whose texts differ: only the signs of zeros, also inside typed number arrays. For
// every pair, json_same_text says the same as comparing the written texts.
TEST(JsonEqual, SameTextTellsSignedZerosApart) {
  const std::vector<float> plus{0.0f, 1.5f};
  const std::vector<float> minus{-0.0f, 1.5f};
  const struct {
    Json a, b;
    bool equal;
  } cases[] = {
      {Json(0.0), Json(-0.0), true},
      {Json::parse(R"({"p":[0.0,1]})"), Json::parse(R"({"p":[-0.0,1]})"), true},
      {float32s(plus), float32s(minus), true},
      {float32s(minus), Json::parse("[-0.0,1.5]"), true},
      {Json(std::uint64_t{2}), Json(std::int64_t{2}), true},
      {Json(2), Json(2.0), false},
  };
  for (const auto& c : cases) {
    // Computed rather than listed: 0.0 and -0.0 are equal but written differently, so
    // json_same_text must refuse that pair, while 2 and 2.0 fail both comparisons.
    const bool written_alike = to_compact_json(c.a) == to_compact_json(c.b);
    EXPECT_EQ(json_equal(c.a, c.b), c.equal) << to_compact_json(c.a) << " " << to_compact_json(c.b);
    EXPECT_EQ(json_same_text(c.a, c.b), written_alike) << to_compact_json(c.a) << " " << to_compact_json(c.b);
  }
}

}  // namespace
}  // namespace vornakel::support
