/*
 * Turns placements into matrices and splits a world matrix back into position, rotation and scale
 * relative to a parent. The split checks for finite input, removes the parent by its inverse,
 * takes scales from the lengths of the axes and builds a quaternion from what is left. Each
 * failure returns a fixed text, and the checked form runs the same split and then refuses mirrored
 * results.
 */
#include "runtime_core/transform_math.hpp"

#include <cmath>

namespace vornakel::runtime_core {
namespace {

constexpr const char* kNotFinite = "座標行列に有限数を指定してください";
constexpr const char* kParentNotInvertible = "親の座標を変換できません";
constexpr const char* kBadResult = "座標の変換結果が不正です";
constexpr const char* kScaleNotPositive = "拡縮には正の数を指定してください";

struct Vec3 {
  double x, y, z;
};

double length(const Vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

Vec3 scaled(const Vec3& v, double factor) { return {v.x * factor, v.y * factor, v.z * factor}; }

}  // namespace

Result<Mat4, std::string> finite_mat4(const Mat4& matrix) {
  if (!mat4_is_finite(matrix)) return std::unexpected(std::string(kNotFinite));
  return matrix;
}

Mat4 transform_matrix(const Transform& transform) {
  // Scale goes first and position last here. Both are arrays of three doubles, so a swap would
  // still compile.
  return mat4_from_scale_rotation_translation(transform.scale, transform.rotation, transform.position);
}

Result<Transform, std::string> transform_relative_to_parent(const std::optional<Mat4>& parent,
                                                            const Mat4& world) {
  // Finiteness of both matrices comes before the determinant, so a singular parent with an
  // infinite entry is reported as not finite.
  TRY(finite_mat4(world));
  Mat4 local = world;
  if (parent) {
    TRY(finite_mat4(*parent));
    // The whole 4×4 determinant: a parent whose fourth row is not affine cannot be inverted
    // even when its 3×3 block is fine.
    const double determinant = mat4_determinant(*parent);
    if (std::abs(determinant) < 1e-12) return std::unexpected(std::string(kParentNotInvertible));
    // world = parent × local, so the parent's inverse goes on the left. The determinant is passed
    // on to save computing it again.
    local = multiply_mat4(mat4_inverse(*parent, determinant), world);
  }
  const auto& m = local.m;
  const Vec3 ax{m[0], m[1], m[2]};
  const Vec3 ay{m[4], m[5], m[6]};
  const Vec3 az{m[8], m[9], m[10]};
  const Vec3 t{m[12], m[13], m[14]};

  const Vec3 cross{ay.y * az.z - ay.z * az.y, ay.z * az.x - ay.x * az.z, ay.x * az.y - ay.y * az.x};
  // The determinant of the three axes; it is negative when they are mirrored.
  const double e = (ax.x * cross.x + ax.y * cross.y) + ax.z * cross.z;
  // A NaN is kept as the sign, so that it reaches `sx` and the result is refused below.
  const double sign = std::isnan(e) ? e : (std::signbit(e) ? -1.0 : 1.0);

  // A quaternion cannot hold a mirror, so the x scale takes the minus sign whichever axis was
  // mirrored. Dividing by it flips the x axis and leaves a proper rotation.
  const double sx = length(ax) * sign;
  const double sy = length(ay);
  const double sz = length(az);
  // No orthogonalisation: shear stays in the axes.
  const Vec3 x = scaled(ax, 1.0 / sx);
  const Vec3 y = scaled(ay, 1.0 / sy);
  const Vec3 z = scaled(az, 1.0 / sz);
  // The first digit is the axis and the second its component, so m01 is the y part of the x axis.
  // The signs of the differences below depend on this.
  const double m00 = x.x, m01 = x.y, m02 = x.z;
  const double m10 = y.x, m11 = y.y, m12 = y.z;
  const double m20 = z.x, m21 = z.y, m22 = z.z;

  double qx, qy, qz, qw;
  // Each branch starts from a component that is not small: f is four times its square and at least
  // 1, so neither the root nor the division breaks down. For a half turn about Z, m00 = m11 = -1
  // and m22 = 1, so c = -2, g = 2, f = 4, k = 0.25 and qz = 1.
  if (m22 <= 0.0) {
    const double a = m11 - m00;
    const double b = 1.0 - m22;
    if (a <= 0.0) {
      const double f = b - a;
      const double k = 0.5 / std::sqrt(f);
      qx = f * k, qy = (m01 + m10) * k, qz = (m02 + m20) * k, qw = (m12 - m21) * k;
    } else {
      const double f = b + a;
      const double k = 0.5 / std::sqrt(f);
      qx = (m01 + m10) * k, qy = f * k, qz = (m12 + m21) * k, qw = (m20 - m02) * k;
    }
  } else {
    const double c = m11 + m00;
    const double g = 1.0 + m22;
    if (c <= 0.0) {
      const double f = g - c;
      const double k = 0.5 / std::sqrt(f);
      qx = (m02 + m20) * k, qy = (m12 + m21) * k, qz = f * k, qw = (m01 - m10) * k;
    } else {
      const double f = g + c;
      const double k = 0.5 / std::sqrt(f);
      qx = (m12 - m21) * k, qy = (m20 - m02) * k, qz = (m01 - m10) * k, qw = f * k;
    }
  }

  // An axis of length zero ends here too: 1 / 0 is infinite, and zero times infinity gives NaN,
  // which runs through to the quaternion.
  for (double v : {sx, sy, sz, qx, qy, qz, qw, t.x, t.y, t.z}) {
    if (!std::isfinite(v)) return std::unexpected(std::string(kBadResult));
  }

  // Sheared axes are not at right angles and give a quaternion whose length is not 1, so it is
  // normalised.
  const double n = ((qx * qx + qy * qy) + qz * qz) + qw * qw;
  Transform out;
  if (n > 1e-24) {
    const double inv = 1.0 / std::sqrt(n);
    out.rotation = {qx * inv, qy * inv, qz * inv, qw * inv};
  } else {
    out.rotation = {0.0, 0.0, 0.0, 1.0};
  }
  out.position = {t.x, t.y, t.z};
  out.scale = {sx, sy, sz};
  return out;
}

Result<Transform, std::string> transform_relative_to_parent_checked(const std::optional<Mat4>& parent,
                                                                    const Mat4& world) {
  Transform out = TRY(transform_relative_to_parent(parent, world));
  for (double s : out.scale) {
    // Only the x scale can be negative, as the other two are plain lengths.
    if (s <= 0.0) return std::unexpected(std::string(kScaleNotPositive));
  }
  return out;
}

}  // namespace vornakel::runtime_core
