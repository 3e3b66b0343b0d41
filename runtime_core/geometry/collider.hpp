#pragma once
// Single-precision collision shapes of the session host: a ball, a capsule along its local Y
// axis and a cuboid, each placed by a unit quaternion and a translation. Shapes that touch
// intersect.
#include <array>
#include <optional>
#include <variant>

namespace vornakel::runtime_core {

using Vec3f = std::array<float, 3>;
using Quatf = std::array<float, 4>;  // x, y, z, w

struct Ball {
  float radius = 0;
  friend bool operator==(const Ball&, const Ball&) = default;
};
// The segment from (0, -half_height, 0) to (0, half_height, 0), swept by the radius.
struct Capsule {
  float half_height = 0;
  float radius = 0;
  friend bool operator==(const Capsule&, const Capsule&) = default;
};
struct Cuboid {
  Vec3f half_extents{};
  friend bool operator==(const Cuboid&, const Cuboid&) = default;
};
using Shape = std::variant<Ball, Capsule, Cuboid>;

struct Pose {
  Quatf rotation{0, 0, 0, 1};
  Vec3f translation{};
  friend bool operator==(const Pose&, const Pose&) = default;
};

struct Collider {
  Shape shape;
  Pose pose;
  friend bool operator==(const Collider&, const Collider&) = default;
};

Vec3f rotate(const Quatf& q, const Vec3f& v);
// The quaternion of a pure rotation matrix given by its three columns, normalised.
Quatf quat_from_rotation_columns(const Vec3f& x, const Vec3f& y, const Vec3f& z);

bool colliders_intersect(const Collider& a, const Collider& b);
// The gap between two shapes; 0 when they intersect.
float collider_distance(const Collider& a, const Collider& b);

struct ShapeCastOptions {
  float max_time_of_impact = 1;
  float target_distance = 0;
};
// The first time in [0, max_time_of_impact] at which the two shapes, each moving by its linear
// velocity per unit of time, come within the target distance; none when they stay apart. Shapes
// that already meet hit at time 0. Conservative advancement: every step is one the shapes cannot
// meet within, so a fast shape never tunnels through a thin one.
std::optional<float> cast_colliders(const Collider& a, const Vec3f& velocity_a, const Collider& b,
                                    const Vec3f& velocity_b, const ShapeCastOptions& options = {});

}  // namespace vornakel::runtime_core
