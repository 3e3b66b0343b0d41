#pragma once
// 4×4 matrices stored column by column: entries 0–3 the image of the x axis, 4–7 the y axis,
// 8–11 the z axis, 12–15 the translation. Double precision for document placements, single
// precision for the session host's geometry. Every sum is written out in a fixed order so
// results are the same bit for bit on every build.
#include <array>
#include <cmath>

namespace vornakel::runtime_core {

template <class T>
struct BasicMat4 {
  std::array<T, 16> m{};

  static constexpr BasicMat4 identity() {
    BasicMat4 out;
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = T(1);
    return out;
  }
  constexpr T& at(int row, int column) { return m[column * 4 + row]; }
  constexpr T at(int row, int column) const { return m[column * 4 + row]; }

  friend bool operator==(const BasicMat4&, const BasicMat4&) = default;
};

using Mat4 = BasicMat4<double>;
using Mat4f = BasicMat4<float>;

// translation × rotation × scale. The rotation is taken as given (a unit quaternion is
// expected; nothing is normalised here).
template <class T>
BasicMat4<T> mat4_from_scale_rotation_translation(const std::array<T, 3>& scale,
                                                  const std::array<T, 4>& rotation,
                                                  const std::array<T, 3>& translation) {
  const T x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
  const T x2 = x + x, y2 = y + y, z2 = z + z;
  const T sx = scale[0], sy = scale[1], sz = scale[2];
  BasicMat4<T> out;
  out.m = {(T(1) - (y * y2 + z * z2)) * sx, (x * y2 + z2 * w) * sx, (x * z2 - y2 * w) * sx, T(0) * sx,
           (x * y2 - z2 * w) * sy, (T(1) - (z * z2 + x * x2)) * sy, (x2 * w + y * z2) * sy, T(0) * sy,
           (y2 * w + x * z2) * sz, (y * z2 - x2 * w) * sz, (T(1) - (x * x2 + y * y2)) * sz, T(0) * sz,
           translation[0], translation[1], translation[2], T(1)};
  return out;
}

// a × b: applied to a point, b acts first, then a (parent on the left).
template <class T>
BasicMat4<T> multiply_mat4(const BasicMat4<T>& a, const BasicMat4<T>& b) {
  BasicMat4<T> out;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      out.at(row, column) = ((a.at(row, 0) * b.at(0, column) + a.at(row, 1) * b.at(1, column)) +
                             a.at(row, 2) * b.at(2, column)) +
                            a.at(row, 3) * b.at(3, column);
    }
  }
  return out;
}

template <class T>
bool mat4_is_finite(const BasicMat4<T>& a) {
  for (T v : a.m)
    if (!std::isfinite(v)) return false;
  return true;
}

// Both the determinant and the inverse expand along pairs of rows: the 2×2 minors of the top
// two rows (s) and of the bottom two rows (c) are shared by every cofactor.
template <class T>
struct Mat4Minors {
  T s0, s1, s2, s3, s4, s5;
  T c0, c1, c2, c3, c4, c5;
};

template <class T>
Mat4Minors<T> mat4_minors(const BasicMat4<T>& a) {
  auto e = [&](int r, int c) { return a.at(r, c); };
  return {e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1), e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2),
          e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3), e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2),
          e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3), e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3),
          e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1), e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2),
          e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3), e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2),
          e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3), e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3)};
}

template <class T>
T mat4_determinant(const BasicMat4<T>& a) {
  const auto k = mat4_minors(a);
  return ((((k.s0 * k.c5 - k.s1 * k.c4) + k.s2 * k.c3) + k.s3 * k.c2) - k.s4 * k.c1) + k.s5 * k.c0;
}

// The full inverse, the adjugate divided by the determinant. The caller decides which
// determinants are too small; a zero one gives non-finite entries.
template <class T>
BasicMat4<T> mat4_inverse(const BasicMat4<T>& a, T determinant) {
  const auto k = mat4_minors(a);
  auto e = [&](int r, int c) { return a.at(r, c); };
  BasicMat4<T> out;
  auto set = [&](int r, int c, T adjugate) { out.at(r, c) = adjugate / determinant; };
  set(0, 0, (e(1, 1) * k.c5 - e(1, 2) * k.c4) + e(1, 3) * k.c3);
  set(0, 1, (-e(0, 1) * k.c5 + e(0, 2) * k.c4) - e(0, 3) * k.c3);
  set(0, 2, (e(3, 1) * k.s5 - e(3, 2) * k.s4) + e(3, 3) * k.s3);
  set(0, 3, (-e(2, 1) * k.s5 + e(2, 2) * k.s4) - e(2, 3) * k.s3);
  set(1, 0, (-e(1, 0) * k.c5 + e(1, 2) * k.c2) - e(1, 3) * k.c1);
  set(1, 1, (e(0, 0) * k.c5 - e(0, 2) * k.c2) + e(0, 3) * k.c1);
  set(1, 2, (-e(3, 0) * k.s5 + e(3, 2) * k.s2) - e(3, 3) * k.s1);
  set(1, 3, (e(2, 0) * k.s5 - e(2, 2) * k.s2) + e(2, 3) * k.s1);
  set(2, 0, (e(1, 0) * k.c4 - e(1, 1) * k.c2) + e(1, 3) * k.c0);
  set(2, 1, (-e(0, 0) * k.c4 + e(0, 1) * k.c2) - e(0, 3) * k.c0);
  set(2, 2, (e(3, 0) * k.s4 - e(3, 1) * k.s2) + e(3, 3) * k.s0);
  set(2, 3, (-e(2, 0) * k.s4 + e(2, 1) * k.s2) - e(2, 3) * k.s0);
  set(3, 0, (-e(1, 0) * k.c3 + e(1, 1) * k.c1) - e(1, 2) * k.c0);
  set(3, 1, (e(0, 0) * k.c3 - e(0, 1) * k.c1) + e(0, 2) * k.c0);
  set(3, 2, (-e(3, 0) * k.s3 + e(3, 1) * k.s1) - e(3, 2) * k.s0);
  set(3, 3, (e(2, 0) * k.s3 - e(2, 1) * k.s1) + e(2, 2) * k.s0);
  return out;
}

template <class T>
BasicMat4<T> mat4_inverse(const BasicMat4<T>& a) {
  return mat4_inverse(a, mat4_determinant(a));
}

}  // namespace vornakel::runtime_core
