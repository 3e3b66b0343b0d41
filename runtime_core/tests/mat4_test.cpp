/*
 * Checks the 4×4 matrix helpers, mostly once in float and once in double through a typed suite. A
 * shared placement with a turn, uneven scale and translation feeds the inverse, determinant and
 * identity checks, while small matrices with answers known by hand cover composition order, axis
 * layout and finiteness.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime_core/mat4.hpp"

namespace vornakel::runtime_core {
namespace {

template <class T>
class Mat4Precision : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(Mat4Precision, Precisions);

template <class T>
BasicMat4<T> sample_placement() {
  // A turn about an oblique axis with uneven scale and a translation.
  const T half = T(0.6);
  // 0.6 is the half angle, so the placement turns by 1.2 radians about (1, 1, 1), whose length √3
  // is divided out to keep the quaternion at unit length.
  const T s = std::sin(half), c = std::cos(half);
  const T inv_len = T(1) / std::sqrt(T(3));
  return mat4_from_scale_rotation_translation<T>({T(2), T(0.5), T(3)}, {s * inv_len, s * inv_len, s * inv_len, c},
                                                 {T(1), T(-2), T(7)});
}

TYPED_TEST(Mat4Precision, InverseUndoesGeneralMatrix) {
  using T = TypeParam;
  const T tolerance = std::is_same_v<T, float> ? T(1e-5) : T(1e-13);
  // Not affine: the fourth row takes part in the inverse too.
  BasicMat4<T> general;
  // Listed column by column, so the fourth row is 0.5, 0, -1, 2.
  general.m = {T(2), T(1), T(0), T(0.5), T(-1), T(3), T(1), T(0), T(0), T(1), T(4), T(-1), T(5), T(-2), T(1), T(2)};
  for (const BasicMat4<T>& a : {general, sample_placement<T>()}) {
    const auto product = multiply_mat4(mat4_inverse(a), a);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], BasicMat4<T>::identity().m[i], tolerance) << i;
  }
}

TYPED_TEST(Mat4Precision, DeterminantIsProductOfScalesAndSeesFourthRow) {
  using T = TypeParam;
  // A rotation has determinant 1, which leaves the scales: 2 × 0.5 × 3 = 3.
  EXPECT_NEAR(mat4_determinant(sample_placement<T>()), T(3), T(3) * (std::is_same_v<T, float> ? T(1e-5) : T(1e-14)));
  auto flat = BasicMat4<T>::identity();
  flat.m[15] = T(0);  // the whole fourth row is now zero
  // Exact equality holds because each minor of the bottom two rows has a zero factor in both
  // products. The upper 3×3 block alone would give 1.
  EXPECT_EQ(mat4_determinant(flat), T(0));
}

TYPED_TEST(Mat4Precision, ProductComposesParentFirst) {
  using T = TypeParam;
  const auto a = mat4_from_scale_rotation_translation<T>({T(1), T(1), T(1)}, {T(0), T(0), T(0), T(1)}, {T(1), T(2), T(3)});
  const auto b = mat4_from_scale_rotation_translation<T>({T(1), T(1), T(1)}, {T(0), T(0), T(0), T(1)}, {T(4), T(5), T(6)});
  const auto ab = multiply_mat4(a, b);
  EXPECT_EQ(ab.m[12], T(5));
  EXPECT_EQ(ab.m[13], T(7));
  EXPECT_EQ(ab.m[14], T(9));
  const auto m = sample_placement<T>();
  // Multiplying by the identity only adds zeros to each entry, so the result is exact.
  EXPECT_EQ(multiply_mat4(BasicMat4<T>::identity(), m), m);
  EXPECT_EQ(multiply_mat4(m, BasicMat4<T>::identity()), m);
}

TEST(Mat4, QuarterTurnAboutZMapsXToY) {
  const double h = std::sqrt(0.5);
  const auto m = mat4_from_scale_rotation_translation<double>({2, 2, 2}, {0, 0, h, h}, {0, 0, 0});
  // Column 0 is the image of x, (0, 2, 0), and column 1 that of y, (-2, 0, 0), both doubled by the
  // scale.
  EXPECT_NEAR(m.at(0, 0), 0.0, 1e-15);
  EXPECT_NEAR(m.at(1, 0), 2.0, 1e-15);
  EXPECT_NEAR(m.at(0, 1), -2.0, 1e-15);
  EXPECT_DOUBLE_EQ(m.at(3, 3), 1.0);
}

TEST(Mat4, FinitenessLooksAtEveryEntry) {
  // Each position is spoilt in turn, so a check that skipped an entry would fail here.
  for (int i = 0; i < 16; ++i) {
    auto m = Mat4::identity();
    m.m[i] = std::nan("");
    EXPECT_FALSE(mat4_is_finite(m)) << i;
    m.m[i] = -INFINITY;
    EXPECT_FALSE(mat4_is_finite(m)) << i;
  }
  EXPECT_TRUE(mat4_is_finite(Mat4f::identity()));
}

}  // namespace
}  // namespace vornakel::runtime_core
