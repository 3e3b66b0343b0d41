/*
 * Checks how a world matrix is split into position, rotation and scale relative to an optional
 * parent. The table runs the plain and the checked form on the same input and compares them with
 * each other, a round trip rebuilds local placements under an uneven parent, and a last test
 * covers the finiteness check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "runtime_core/transform_math.hpp"

namespace vornakel::runtime_core {
namespace {

// The texts are written out again here, as the module keeps its own in an unnamed namespace. A
// change of wording must be made in both.
constexpr const char* kNotFinite = "座標行列に有限数を指定してください";
constexpr const char* kParent = "親の座標を変換できません";
constexpr const char* kBadResult = "座標の変換結果が不正です";
constexpr const char* kMirror = "拡縮には正の数を指定してください";

Mat4 placement(std::array<double, 3> position, std::array<double, 4> rotation, std::array<double, 3> scale) {
  return transform_matrix(Transform{position, rotation, scale});
}

// Takes the matrix by value, so the caller's copy stays as it was.
Mat4 with_entry(Mat4 m, int index, double value) {
  m.m[index] = value;
  return m;
}

const double kS45 = std::sin(M_PI / 4), kC45 = std::cos(M_PI / 4);
const double kS03 = std::sin(0.3), kC03 = std::cos(0.3);

struct Case {
  const char* name;
  // Empty means no parent, so the world matrix is split as it stands.
  std::optional<Mat4> parent;
  Mat4 world;
  std::variant<Transform, std::string> expected;
  // The checked form refuses mirrors; empty when it agrees with the plain form.
  const char* checked_message = nullptr;
};

class RelativeToParent : public testing::TestWithParam<Case> {};

// The tolerance is absolute up to 1 and relative above it: 3000 may be off by 3e-9. Rotations are
// compared component by component, so q and -q count as different and the expected sign matters.
void expect_close(const Transform& actual, const Transform& expected) {
  auto near = [](double a, double e) { EXPECT_NEAR(a, e, 1e-12 * std::max(1.0, std::abs(e))); };
  for (int i = 0; i < 3; ++i) near(actual.position[i], expected.position[i]);
  for (int i = 0; i < 4; ++i) near(actual.rotation[i], expected.rotation[i]);
  for (int i = 0; i < 3; ++i) near(actual.scale[i], expected.scale[i]);
}

TEST_P(RelativeToParent, Decomposes) {
  const Case& c = GetParam();
  const auto plain = transform_relative_to_parent(c.parent, c.world);
  const auto checked = transform_relative_to_parent_checked(c.parent, c.world);
  if (const auto* expected = std::get_if<Transform>(&c.expected)) {
    ASSERT_TRUE(plain.has_value()) << plain.error();
    expect_close(*plain, *expected);
    if (c.checked_message != nullptr) {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.checked_message);
    } else {
      ASSERT_TRUE(checked.has_value());
      // The checked form only adds a refusal, so its values must be exactly those of the plain
      // form.
      EXPECT_EQ(*checked, *plain);
    }
  } else {
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), std::get<std::string>(c.expected));
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), plain.error());
  }
}

Mat4 zero_first_column() {
  Mat4 m = Mat4::identity();
  m.m[0] = 0.0;
  return m;
}

// In TurnedScaledParent the offset (0, 4, 0) from the parent is turned back to (4, 0, 0) and
// halved to (2, 0, 0). A mirror on Y comes out as a negative x scale with a half turn about Z,
// which is the same matrix. The determinant limit is met from both sides: scales of 1e-5 give
// 1e-15 and are refused, scales of 0.001 give 1e-9 and pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeToParent,
    testing::Values(
        Case{"IdentityWithoutParent", std::nullopt, Mat4::identity(), Transform{}},
        Case{"TranslatedParent", placement({1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}),
             placement({5, 6, 7}, {0, 0, kS03, kC03}, {2, 3, 4}),
             Transform{{4, 4, 4}, {0, 0, kS03, kC03}, {2, 3, 4}}},
        Case{"TurnedScaledParent", placement({1, 0, 0}, {0, 0, kS45, kC45}, {2, 2, 2}),
             placement({1, 4, 0}, {0, 0, 0, 1}, {1, 1, 1}),
             Transform{{2, 0, 0}, {0, 0, -kS45, kC45}, {0.5, 0.5, 0.5}}},
        Case{"MirrorOnXStaysOnX", std::nullopt, placement({0, 0, 0}, {0, 0, 0, 1}, {-1, 1, 1}),
             Transform{{0, 0, 0}, {0, 0, 0, 1}, {-1, 1, 1}}, kMirror},
        Case{"MirrorOnYShowsAsXAndHalfTurn", std::nullopt, placement({0, 0, 0}, {0, 0, 0, 1}, {1, -1, 1}),
             Transform{{0, 0, 0}, {0, 0, 1, 0}, {-1, 1, 1}}, kMirror},
        Case{"ParentWithFlatAxis", placement({0, 0, 0}, {0, 0, 0, 1}, {1, 0, 1}), Mat4::identity(),
             std::string(kParent)},
        Case{"ParentBelowDeterminantLimit", placement({0, 0, 0}, {0, 0, 0, 1}, {1e-5, 1e-5, 1e-5}),
             Mat4::identity(), std::string(kParent)},
        Case{"SmallParentAboveLimit", placement({0, 0, 0}, {0, 0, 0, 1}, {0.001, 0.001, 0.001}),
             placement({1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}), Transform{{1000, 2000, 3000}, {0, 0, 0, 1}, {2000, 2000, 2000}}},
        Case{"ParentWithZeroFourthRow", with_entry(Mat4::identity(), 15, 0.0), Mat4::identity(), std::string(kParent)},
        Case{"NanInWorld", std::nullopt, with_entry(Mat4::identity(), 9, std::nan("")), std::string(kNotFinite)},
        // The finiteness of both matrices is checked before any determinant.
        Case{"InfinityInSingularParent", with_entry(Mat4{}, 3, INFINITY), Mat4::identity(), std::string(kNotFinite)},
        Case{"NanWorldBeforeSingularParent", Mat4{}, with_entry(Mat4::identity(), 0, std::nan("")),
             std::string(kNotFinite)},
        Case{"WorldWithZeroAxis", std::nullopt, zero_first_column(), std::string(kBadResult)},
        Case{"ZeroAxisUnderParent", placement({1, 1, 1}, {0, 0, 0, 1}, {2, 2, 2}), zero_first_column(),
             std::string(kBadResult)}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RelativeToParentRoundTrip, RecoversLocalPlacement) {
  // parent × local decomposed relative to parent gives local back, up to rounding.
  const double r = 1.0 / std::sqrt(14.0);
  const double s = std::sin(1.1), c = std::cos(1.1);
  // The axis (1, 2, 3) has length √14, which `r` divides out. The uneven scales shear the turned
  // child in world space, and undoing the parent must take that shear out again.
  const Mat4 parent = placement({3, -4, 0.5}, {r * s, 2 * r * s, 3 * r * s, c}, {0.3, 4, 1.5});
  for (const Transform& local : {Transform{{1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}},
                                 Transform{{-7, 0.25, 9}, {0.5, -0.5, 0.5, 0.5}, {2, 0.1, 5}},
                                 Transform{{0, 0, 0}, {0, 1, 0, 0}, {10, 10, 10}}}) {
    const auto result = transform_relative_to_parent_checked(parent, multiply_mat4(parent, transform_matrix(local)));
    ASSERT_TRUE(result.has_value()) << result.error();
    const Mat4 back = transform_matrix(*result);
    const Mat4 want = transform_matrix(local);
    // Matrices are compared instead of quaternions, because q and -q build the same matrix.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], want.m[i], 1e-11) << i;
  }
}

TEST(FiniteMat4, ReturnsTheMatrixOrTheMessage) {
  const Mat4 m = placement({1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1});
  ASSERT_TRUE(finite_mat4(m).has_value());
  EXPECT_EQ(*finite_mat4(m), m);
  EXPECT_EQ(finite_mat4(with_entry(m, 14, -INFINITY)).error(), kNotFinite);
}

}  // namespace
}  // namespace vornakel::runtime_core
