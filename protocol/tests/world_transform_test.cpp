/*
 * Sets the lenient transform reader, which mends what it cannot use, against the strict one, which
 * keeps the numbers as given, and checks how a transform is written. The lenient cases run from a
 * table; the strict test reads, writes and reads again and must end with an equal value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "protocol/world/transform.hpp"
#include "support/json.hpp"

namespace vornakel::protocol {
namespace {

struct LenientCase {
  const char* input;
  Transform expected;
};

class LenientTransform : public testing::TestWithParam<LenientCase> {};

TEST_P(LenientTransform, MendsEveryPart) {
  const Transform t = read_transform_value_lenient(Json::parse(GetParam().input));
  const Transform& e = GetParam().expected;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.position[i], e.position[i]) << i;
  // Rotation alone is rescaled by 1 / sqrt(n), so rounding may shift its last digits; position and
  // scale are compared exactly.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.rotation[i], e.rotation[i], 1e-15) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.scale[i], e.scale[i]) << i;
}

// A bad list falls back to its default as a whole, while the other parts keep their values. `[0,
// 3, 0, 4]` has squared length 25 and becomes `[0, 0.6, 0, 0.8]`. `[1e-13, 0, 0, 0]` has about
// 1e-26, not above the 1e-24 limit, so the default rotation stays. Scale entries are raised to at
// least 0.001. A transform in array form is no object and yields the defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientTransform,
    testing::Values(LenientCase{"null", Transform{}}, LenientCase{"{}", Transform{}}, LenientCase{"5", Transform{}},
                    LenientCase{R"([[1, 2, 3], [0, 0, 0, 1], [1, 1, 1]])", Transform{}},
                    LenientCase{R"({"position": [1, 2]})", Transform{}},
                    LenientCase{R"({"position": [1, "a", 3], "scale": [2, 2, 2]})", Transform{{0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}}},
                    LenientCase{R"({"position": [1, -2, 18446744073709551615], "other": true})",
                                Transform{{1, -2, 18446744073709551615.0}, {0, 0, 0, 1}, {1, 1, 1}}},
                    LenientCase{R"({"rotation": [0, 3, 0, 4]})", Transform{{0, 0, 0}, {0, 0.6, 0, 0.8}, {1, 1, 1}}},
                    LenientCase{R"({"rotation": [1e-13, 0, 0, 0]})", Transform{}},
                    LenientCase{R"({"rotation": [0, 0, 0, 2]})", Transform{}},
                    LenientCase{R"({"rotation": [0, 0, 1]})", Transform{}},
                    // Squares of these overflow; the result must still be a unit quaternion.
                    LenientCase{R"({"rotation": [1e200, 0, 0, 1e200]})",
                                Transform{{0, 0, 0}, {std::sqrt(0.5), 0, 0, std::sqrt(0.5)}, {1, 1, 1}}},
                    LenientCase{R"({"scale": [2, 0, -1]})", Transform{{0, 0, 0}, {0, 0, 0, 1}, {2, 0.001, 0.001}}},
                    LenientCase{R"({"scale": [1, 2, 3, 4]})", Transform{}}));

TEST(TransformReader, ConvertsIntegersAndDropsUnknownKeys) {
  const auto read = codec::read_value<Transform>(Json::parse(
      R"({"position": [18446744073709551615, -3, 0.5], "rotation": [0, 0, 0, 2], "scale": [0, -1, 1], "pivot": "x"})"), codec::TreeMode::direct);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // 2^64 - 1 has no exact double and rounds to 2^64, which is 1.8446744073709552e19.
  EXPECT_EQ(read->position, (std::array{1.8446744073709552e19, -3.0, 0.5}));
  EXPECT_EQ(read->rotation, (std::array{0.0, 0.0, 0.0, 2.0}));  // not normalised
  EXPECT_EQ(read->scale, (std::array{0.0, -1.0, 1.0}));
  const Json written = transform_to_json(*read);
  // The -3 came in as an integer but must go out as -3.0, since the record holds doubles.
  EXPECT_TRUE((*support::json_member(written, "position"))[1].is_number_float());
  const auto again = codec::read_value<Transform>(written, codec::TreeMode::direct);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, *read);
}

TEST(TransformWriter, WritesObjectFormWithNonFiniteAsNull) {
  // JSON has no NaN or infinity. Strict reading refuses a null in `position`, so it cannot read
  // this output back.
  const Json written = transform_to_json(Transform{{1, NAN, 3}, {0, 0, 0, 1}, {INFINITY, 2, 2}});
  EXPECT_TRUE(support::json_equal(
      written, Json::parse(R"({"position": [1.0, null, 3.0], "rotation": [0.0, 0.0, 0.0, 1.0], "scale": [null, 2.0, 2.0]})")));
}

}  // namespace
}  // namespace vornakel::protocol
