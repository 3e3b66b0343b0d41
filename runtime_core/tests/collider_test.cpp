#include <gtest/gtest.h>

#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>

#include <cmath>
#include <memory>
#include <random>

#include "runtime_core/geometry/collider.hpp"

namespace vornakel::runtime_core {
namespace {

Quatf axis_angle(Vec3f axis, float angle) {
  const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const float s = std::sin(angle / 2) / n;
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}

Collider at(Shape shape, Vec3f translation, Quatf rotation = {0, 0, 0, 1}) {
  return {shape, {rotation, translation}};
}

TEST(Colliders, TouchingCountsAsIntersecting) {
  struct Case {
    const char* name;
    Collider a, b;
    bool touching;
  };
  const Case cases[] = {
      {"balls touching", at(Ball{1}, {0, 0, 0}), at(Ball{1}, {2, 0, 0}), true},
      {"balls apart", at(Ball{1}, {0, 0, 0}), at(Ball{1}, {2.01f, 0, 0}), false},
      {"ball on box face", at(Ball{0.5f}, {0, 1.5f, 0}), at(Cuboid{{1, 1, 1}}, {0, 0, 0}), true},
      {"ball off box corner", at(Ball{0.5f}, {1.4f, 1.4f, 0}), at(Cuboid{{1, 1, 1}}, {0, 0, 0}), false},
      {"capsule end on ball", at(Capsule{1, 0.5f}, {0, 0, 0}), at(Ball{0.5f}, {0, 2, 0}), true},
      {"capsule side misses ball", at(Capsule{1, 0.5f}, {0, 0, 0}), at(Ball{0.5f}, {1.01f, 0, 0}), false},
      {"boxes sharing a face", at(Cuboid{{1, 1, 1}}, {0, 0, 0}), at(Cuboid{{1, 1, 1}}, {2, 0, 0}), true},
      // A box turned by 45 degrees reaches sqrt(2) from its centre along x.
      {"turned box clears", at(Cuboid{{1, 1, 1}}, {0, 0, 0}),
       at(Cuboid{{1, 1, 1}}, {2.5f, 0, 0}, axis_angle({0, 0, 1}, 0.7853982f)), false},
      {"turned box reaches", at(Cuboid{{1, 1, 1}}, {0, 0, 0}),
       at(Cuboid{{1, 1, 1}}, {2.4f, 0, 0}, axis_angle({0, 0, 1}, 0.7853982f)), true},
      {"lying capsule across box edge", at(Capsule{2, 0.25f}, {0, 1.25f, 0}, axis_angle({0, 0, 1}, 1.5707964f)),
       at(Cuboid{{1, 1, 1}}, {0, 0, 0}), true},
      {"capsules crossing", at(Capsule{1, 0.5f}, {0, 0, 0}),
       at(Capsule{1, 0.5f}, {0, 0, 1}, axis_angle({1, 0, 0}, 1.5707964f)), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colliders_intersect(c.a, c.b), c.touching) << c.name;
    EXPECT_EQ(colliders_intersect(c.b, c.a), c.touching) << c.name << " (swapped)";
  }
}

TEST(Colliders, QuaternionFromRotationColumnsRoundTrips) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  for (int i = 0; i < 200; ++i) {
    Quatf q = axis_angle({unit(random), unit(random), unit(random) + 1.5f}, unit(random) * 3.1f);
    const Quatf back = quat_from_rotation_columns(rotate(q, {1, 0, 0}), rotate(q, {0, 1, 0}), rotate(q, {0, 0, 1}));
    const float sign = (q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3]) < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back[k] * sign, q[k], 1e-5f);
  }
}

// The reference: FCL's own shapes (its capsule runs along Z with the full length) in double
// precision.
std::shared_ptr<fcl::CollisionGeometryd> reference_geometry(const Shape& shape, double grow) {
  if (const auto* ball = std::get_if<Ball>(&shape)) return std::make_shared<fcl::Sphered>(ball->radius + grow);
  if (const auto* capsule = std::get_if<Capsule>(&shape))
    return std::make_shared<fcl::Capsuled>(capsule->radius + grow, 2.0 * capsule->half_height);
  const auto& half = std::get<Cuboid>(shape).half_extents;
  return std::make_shared<fcl::Boxd>(2 * (half[0] + grow), 2 * (half[1] + grow), 2 * (half[2] + grow));
}

bool reference_intersect(const Collider& a, const Collider& b, double grow) {
  auto object = [&](const Collider& c) {
    fcl::Transform3d pose = fcl::Transform3d::Identity();
    pose.translation() = fcl::Vector3d(c.pose.translation[0], c.pose.translation[1], c.pose.translation[2]);
    pose.linear() =
        fcl::Quaterniond(c.pose.rotation[3], c.pose.rotation[0], c.pose.rotation[1], c.pose.rotation[2])
            .normalized()
            .toRotationMatrix();
    if (std::holds_alternative<Capsule>(c.shape))
      pose.linear() = pose.linear() * Eigen::AngleAxisd(-M_PI / 2, fcl::Vector3d::UnitX()).toRotationMatrix();
    return fcl::CollisionObjectd(reference_geometry(c.shape, grow), pose);
  };
  const fcl::CollisionObjectd oa = object(a), ob = object(b);
  fcl::CollisionRequestd request;
  fcl::CollisionResultd result;
  fcl::collide(&oa, &ob, request, result);
  return result.isCollision();
}

TEST(Colliders, AgreeWithFclOnRandomPoses) {
  std::mt19937 random(20261219);
  std::uniform_real_distribution<float> coordinate(-3, 3), size(0.05f, 2), angle(-3.14159f, 3.14159f),
      axis(-1, 1);
  std::uniform_int_distribution<int> kind(0, 2);
  auto random_shape = [&]() -> Shape {
    switch (kind(random)) {
      case 0: return Ball{size(random)};
      case 1: return Capsule{size(random), size(random)};
      default: return Cuboid{{size(random), size(random), size(random)}};
    }
  };
  auto random_pose = [&]() {
    return Pose{axis_angle({axis(random), axis(random), axis(random) + 2.5f}, angle(random)),
                {coordinate(random), coordinate(random), coordinate(random)}};
  };
  constexpr double margin = 1e-3;
  int decided = 0, hits = 0;
  for (int i = 0; i < 10000; ++i) {
    const Collider a{random_shape(), random_pose()};
    const Collider b{random_shape(), random_pose()};
    // Poses within the margin of contact are left out: there single and double precision
    // may rightly disagree.
    const bool grown = reference_intersect(a, b, margin), shrunk = reference_intersect(a, b, -margin);
    if (grown != shrunk) continue;
    ++decided;
    hits += shrunk ? 1 : 0;
    ASSERT_EQ(colliders_intersect(a, b), shrunk) << "pose " << i;
  }
  EXPECT_GT(decided, 9900);
  EXPECT_GT(hits, 1000);
  EXPECT_LT(hits, decided - 1000);
}

}  // namespace
}  // namespace vornakel::runtime_core
