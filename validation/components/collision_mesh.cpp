/*
 * Reads flat coordinates into vertices, then tests the shape built on them for degenerate
 * geometry. A convex shape must span three dimensions, and index triples must name triangles with
 * an area. The coordinate checks come first, because the geometric tests rely on finite, bounded
 * values and at least three vertices.
 */
#include "validation/components/collision_mesh.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "validation/components/member_access.hpp"

namespace vornakel::validation {
namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The tolerances compare squared lengths or an unnormalised product.
constexpr double kDistinct = 1e-16;
constexpr double kOffLine = 1e-16;
// Compared with an unsquared triple product, which is six times the volume of a tetrahedron.
constexpr double kOffPlane = 1e-12;
// Compared with the squared cross product, four times the squared area, so the smallest accepted
// area is about 5e-11.
constexpr double kArea = 1e-20;

RuleResult check_convex(const std::vector<Vec>& v) {
  const Vec& origin = v.front();
  const Vec* direction_end = nullptr;
  for (const Vec& p : v) {
    Vec d = sub(p, origin);
    if (dot(d, d) > kDistinct) {
      direction_end = &p;
      break;
    }
  }
  if (!direction_end) return rule_failure("凸形状の頂点が重複しています");
  const Vec direction = sub(*direction_end, origin);
  std::optional<Vec> normal;
  for (const Vec& p : v) {
    Vec n = cross(direction, sub(p, origin));
    if (dot(n, n) > kOffLine) {
      normal = n;
      break;
    }
  }
  if (!normal) return rule_failure("凸形状に面がありません");
  for (const Vec& q : v) {
    if (std::fabs(dot(sub(q, origin), *normal)) > kOffPlane) return {};
  }
  return rule_failure("凸形状に体積がありません");
}

RuleResult check_triangles(const Json& indices, const std::vector<Vec>& v) {
  if (!indices.is_array() || indices.size() < 3 || indices.size() > 3 * max_collision_triangles ||
      indices.size() % 3 != 0) {
    return rule_failure("衝突メッシュは三角形indexの配列が必要です");
  }
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    std::array<const Vec*, 3> corner{};
    for (std::size_t k = 0; k < 3; ++k) {
      const Json& index = indices[t + k];
      // The range test also guarantees that the conversion below yields a value and stays within
      // v.
      if (!members::integer_in(index, 0, v.size() - 1)) return rule_failure("衝突メッシュのindexが範囲外です");
      corner[k] = &v[*support::json_u64(index)];
    }
    // Only the length of n matters, so either winding passes; a repeated index such as 0, 0, 1
    // gives zero and fails.
    Vec n = cross(sub(*corner[1], *corner[0]), sub(*corner[2], *corner[0]));
    if (dot(n, n) <= kArea) return rule_failure("衝突メッシュに面積のない三角形があります");
  }
  return {};
}

}  // namespace

RuleResult validate_collision_mesh(const Json& collision) {
  const Json& coordinates = members::get(collision, "vertices");
  if (!coordinates.is_array() || coordinates.size() < 9 || coordinates.size() > 3 * max_collision_vertices ||
      coordinates.size() % 3 != 0) {
    return rule_failure("衝突メッシュは3頂点以上・100000頂点以下が必要です");
  }
  std::vector<Vec> vertices(coordinates.size() / 3);
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    auto number = support::json_number(coordinates[i]);
    if (!number || !std::isfinite(*number) || std::fabs(*number) > max_collision_coordinate) {
      return rule_failure("衝突メッシュの座標が不正です");
    }
    vertices[i / 3][i % 3] = *number;
  }
  const Json& shape = members::get(collision, "shape");
  if (members::is_string_equal(shape, "convex")) TRY(check_convex(vertices));
  // A mesh must have indices; for other shapes they are optional, but checked when given.
  if (!members::is_string_equal(shape, "mesh") && !members::present_not_null(collision, "indices")) return {};
  return check_triangles(members::get(collision, "indices"), vertices);
}

}  // namespace vornakel::validation
