#include "runtime_core/geometry/collider.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornakel::runtime_core {
namespace {

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f scaled(const Vec3f& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Segment {
  Vec3f a, b;
};
struct Box {
  Vec3f center;
  std::array<Vec3f, 3> axes;
  Vec3f half;
};

Segment world_segment(const Capsule& capsule, const Pose& pose) {
  const Vec3f up = rotate(pose.rotation, {0, capsule.half_height, 0});
  return {sub(pose.translation, up), add(pose.translation, up)};
}

Box world_box(const Cuboid& cuboid, const Pose& pose) {
  return {pose.translation,
          {rotate(pose.rotation, {1, 0, 0}), rotate(pose.rotation, {0, 1, 0}), rotate(pose.rotation, {0, 0, 1})},
          cuboid.half_extents};
}

Vec3f to_box_frame(const Box& box, const Vec3f& point) {
  const Vec3f d = sub(point, box.center);
  return {dot(d, box.axes[0]), dot(d, box.axes[1]), dot(d, box.axes[2])};
}

float point_segment_distance_squared(const Vec3f& p, const Segment& s) {
  const Vec3f ab = sub(s.b, s.a);
  const float length_squared = dot(ab, ab);
  float t = length_squared > 0 ? dot(sub(p, s.a), ab) / length_squared : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const Vec3f d = sub(p, add(s.a, scaled(ab, t)));
  return dot(d, d);
}

// Closest points of two segments, clamped on both parameters.
float segment_segment_distance_squared(const Segment& s1, const Segment& s2) {
  const Vec3f d1 = sub(s1.b, s1.a), d2 = sub(s2.b, s2.a), r = sub(s1.a, s2.a);
  const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  float s = 0, t = 0;
  if (a <= 0 && e <= 0) {
    return dot(r, r);
  } else if (a <= 0) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = dot(d1, r);
    if (e <= 0) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = dot(d1, d2);
      const float denom = a * e - b * b;
      s = denom > 0 ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  const Vec3f d = sub(add(s1.a, scaled(d1, s)), add(s2.a, scaled(d2, t)));
  return dot(d, d);
}

float point_box_distance_squared(const Vec3f& local, const Vec3f& half) {
  float sum = 0;
  for (int i = 0; i < 3; ++i) {
    const float outside = std::max(std::abs(local[i]) - half[i], 0.0f);
    sum += outside * outside;
  }
  return sum;
}

// Along the segment the squared distance to the box is a piecewise quadratic whose pieces
// change where a coordinate crosses a face plane; each piece is minimised in closed form.
float segment_box_distance_squared(const Segment& segment, const Box& box) {
  const Vec3f p = to_box_frame(box, segment.a);
  const Vec3f d = sub(to_box_frame(box, segment.b), p);
  std::array<float, 8> breaks{};  // both ends and at most two planes per axis
  int count = 0;
  breaks[count++] = 0;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) continue;
    for (float plane : {-box.half[i], box.half[i]}) {
      const float t = (plane - p[i]) / d[i];
      if (!(t > 0 && t < 1)) continue;
      int k = count++;  // kept sorted by insertion
      for (; k > 0 && breaks[k - 1] > t; --k) breaks[k] = breaks[k - 1];
      breaks[k] = t;
    }
  }
  breaks[count++] = 1;
  auto at = [&](float t) { return point_box_distance_squared(add(p, scaled(d, t)), box.half); };
  float best = at(0);
  for (int k = 0; k + 1 < count; ++k) {
    const float lo = breaks[k], hi = breaks[k + 1];
    const float mid = 0.5f * (lo + hi);
    float qa = 0, qb = 0;
    for (int i = 0; i < 3; ++i) {
      const float x = p[i] + d[i] * mid;
      float offset = 0;
      if (x > box.half[i]) offset = p[i] - box.half[i];
      else if (x < -box.half[i]) offset = p[i] + box.half[i];
      else continue;
      qa += d[i] * d[i];
      qb += 2 * d[i] * offset;
    }
    const float t = qa > 0 ? std::clamp(-qb / (2 * qa), lo, hi) : lo;
    best = std::min({best, at(t), at(hi)});
  }
  return best;
}

// Separating axis test over the 15 axes of two boxes; a zero gap is contact.
bool boxes_intersect(const Box& a, const Box& b) {
  const Vec3f t = sub(b.center, a.center);
  auto separated_on = [&](const Vec3f& axis) {
    const float length_squared = dot(axis, axis);
    if (length_squared < 1e-10f) return false;
    float ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += a.half[i] * std::abs(dot(a.axes[i], axis));
      rb += b.half[i] * std::abs(dot(b.axes[i], axis));
    }
    return std::abs(dot(t, axis)) > ra + rb;
  };
  for (int i = 0; i < 3; ++i)
    if (separated_on(a.axes[i]) || separated_on(b.axes[i])) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (separated_on(cross(a.axes[i], b.axes[j]))) return false;
  return true;
}


float length(const Vec3f& v) { return std::sqrt(dot(v, v)); }

// The twelve edges of a box.
std::array<Segment, 12> box_edges(const Box& box) {
  std::array<Segment, 12> edges{};
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const Vec3f along = scaled(box.axes[i], box.half[i]);
    for (float sj : {-1.0f, 1.0f})
      for (float sk : {-1.0f, 1.0f}) {
        const Vec3f middle =
            add(box.center, add(scaled(box.axes[j], sj * box.half[j]), scaled(box.axes[k], sk * box.half[k])));
        edges[n++] = {sub(middle, along), add(middle, along)};
      }
  }
  return edges;
}

// Two disjoint boxes have a closest pair of points with one point on an edge of either box (a
// vertex or edge of one, or the rim of two facing faces), so the edges against the other box
// give the gap.
float box_box_distance_squared(const Box& a, const Box& b) {
  if (boxes_intersect(a, b)) return 0;
  float best = std::numeric_limits<float>::infinity();
  for (const Segment& edge : box_edges(a)) best = std::min(best, segment_box_distance_squared(edge, b));
  for (const Segment& edge : box_edges(b)) best = std::min(best, segment_box_distance_squared(edge, a));
  return best;
}

// The squared distance between the shapes' cores (a point, a segment or a box) and the radii
// that reach across it; two boxes have no radius.
struct Separation {
  float distance_squared;
  float reach;
};

struct Separate {
  const Pose& pa;
  const Pose& pb;

  Separation operator()(const Ball& a, const Ball& b) const {
    const Vec3f d = sub(pa.translation, pb.translation);
    return {dot(d, d), a.radius + b.radius};
  }
  Separation operator()(const Ball& a, const Capsule& b) const {
    return {point_segment_distance_squared(pa.translation, world_segment(b, pb)), a.radius + b.radius};
  }
  Separation operator()(const Ball& a, const Cuboid& b) const {
    const Box box = world_box(b, pb);
    return {point_box_distance_squared(to_box_frame(box, pa.translation), box.half), a.radius};
  }
  Separation operator()(const Capsule& a, const Capsule& b) const {
    return {segment_segment_distance_squared(world_segment(a, pa), world_segment(b, pb)), a.radius + b.radius};
  }
  Separation operator()(const Capsule& a, const Cuboid& b) const {
    return {segment_box_distance_squared(world_segment(a, pa), world_box(b, pb)), a.radius};
  }
  Separation operator()(const Cuboid& a, const Cuboid& b) const {
    return {box_box_distance_squared(world_box(a, pa), world_box(b, pb)), 0};
  }
  template <class A, class B>
  Separation operator()(const A& a, const B& b) const {
    return Separate{pb, pa}(b, a);
  }
};

// Gaps below this count as contact: single precision cannot place a surface closer.
constexpr float contact_tolerance = 1e-5f;

}  // namespace

Vec3f rotate(const Quatf& q, const Vec3f& v) {
  const Vec3f u{q[0], q[1], q[2]};
  const Vec3f t = scaled(cross(u, v), 2);
  return add(add(v, scaled(t, q[3])), cross(u, t));
}

Quatf quat_from_rotation_columns(const Vec3f& x, const Vec3f& y, const Vec3f& z) {
  // m[row][column]: column 0 is x.
  const float m00 = x[0], m10 = x[1], m20 = x[2];
  const float m01 = y[0], m11 = y[1], m21 = y[2];
  const float m02 = z[0], m12 = z[1], m22 = z[2];
  Quatf q;
  const float trace = m00 + m11 + m22;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1 + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1 + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1 + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(length > 0)) return {0, 0, 0, 1};
  return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

bool colliders_intersect(const Collider& a, const Collider& b) {
  // Two boxes need only the separating axes, not their gap.
  if (const auto* box_a = std::get_if<Cuboid>(&a.shape))
    if (const auto* box_b = std::get_if<Cuboid>(&b.shape))
      return boxes_intersect(world_box(*box_a, a.pose), world_box(*box_b, b.pose));
  const Separation s = std::visit(Separate{a.pose, b.pose}, a.shape, b.shape);
  return s.distance_squared <= s.reach * s.reach;
}

}  // namespace vornakel::runtime_core

namespace vornakel::runtime_core {

float collider_distance(const Collider& a, const Collider& b) {
  const Separation s = std::visit(Separate{a.pose, b.pose}, a.shape, b.shape);
  return std::max(std::sqrt(s.distance_squared) - s.reach, 0.0f);
}

// Under a pure translation the gap g(t) is a convex function of time (the distance from a point on
// a line to the convex Minkowski difference). A backward difference quotient is therefore at most
// the true rate at t, so g cannot reach zero before t + g / closing: that step is safe. A rate that
// is not negative means the shapes never meet later on.
std::optional<float> cast_colliders(const Collider& a, const Vec3f& velocity_a, const Collider& b,
                                    const Vec3f& velocity_b, const ShapeCastOptions& options) {
  const Vec3f v = sub(velocity_b, velocity_a);
  const float speed = length(v);
  Collider moving = b;
  auto gap_at = [&](float time) {
    moving.pose.translation = add(b.pose.translation, scaled(v, time));
    return collider_distance(a, moving) - options.target_distance;
  };
  float gap_now = gap_at(0);
  if (gap_now <= contact_tolerance) return 0.0f;
  if (!(speed > 0) || !std::isfinite(speed) || !(options.max_time_of_impact > 0)) return std::nullopt;
  // Long enough a look back that rounding in the gaps stays small against the difference.
  const float look_back = std::max(1e-3f, 1e-2f / speed);
  float t = 0;
  for (int step = 0; step < 64; ++step) {
    const float rate = (gap_now - gap_at(t - look_back)) / look_back;
    const float closing = -rate;
    if (!(closing > speed * 1e-6f)) return std::nullopt;
    // A little faster than measured, and never faster than the relative speed allows.
    const float bound = std::min(speed, closing * 1.01f + speed * 1e-4f);
    t += gap_now / bound;
    if (!(t <= options.max_time_of_impact)) return std::nullopt;
    gap_now = gap_at(t);
    if (gap_now <= contact_tolerance) return t;
  }
  return std::nullopt;
}

}  // namespace vornakel::runtime_core
