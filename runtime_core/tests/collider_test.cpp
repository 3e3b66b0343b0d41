/*
 * Checks overlap tests and shape casts between balls, capsules and boxes, first on hand-made poses
 * with known answers and then on seeded random ones with FCL as the judge. For the random tests
 * each pair is rebuilt as FCL objects in double precision, a little larger or smaller than real,
 * and a pair counts only where the reference is sure of its verdict. Those tests also bound how
 * many pairs were decided and how many were hits, so a generator that drifts towards one outcome
 * fails instead of passing with little tested.
 */
#include <gtest/gtest.h>

#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>
#include <fcl/narrowphase/distance.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>

#include "runtime_core/geometry/collider.hpp"

namespace vornakel::runtime_core {
namespace {

// Gives a quaternion in x, y, z, w order for a turn of `angle` radians about `axis`. The axis may
// have any length except zero, because its length is divided out; the random callers add an offset
// to z so that it stays at 0.5 or more.
Quatf axis_angle(Vec3f axis, float angle) {
  const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const float s = std::sin(angle / 2) / n;
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}

// Without a rotation the shape keeps its own axes, so a capsule stands along Y.
Collider at(Shape shape, Vec3f translation, Quatf rotation = {0, 0, 0, 1}) {
  return {shape, {rotation, translation}};
}

TEST(Colliders, TouchingCountsAsIntersecting) {
  struct Case {
    const char* name;
    Collider a, b;
    bool touching;
  };
  // The poses sit close to the limit on either side. A capsule takes half its straight length and
  // then its radius, so its end lies at 1 + 0.5 = 1.5 and a ball of radius 0.5 at height 2 just
  // touches it. The ball off the corner is 0.4 × √2 ≈ 0.566 from the edge, more than its radius,
  // although the bounding boxes overlap. The boxes meet along x up to 1 + 1.414 = 2.414, which
  // lies between 2.4 and 2.5.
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
    // The answer must not depend on which shape is given first.
    EXPECT_EQ(colliders_intersect(c.b, c.a), c.touching) << c.name << " (swapped)";
  }
}

TEST(Colliders, QuaternionFromRotationColumnsRoundTrips) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  for (int i = 0; i < 200; ++i) {
    Quatf q = axis_angle({unit(random), unit(random), unit(random) + 1.5f}, unit(random) * 3.1f);
    const Quatf back = quat_from_rotation_columns(rotate(q, {1, 0, 0}), rotate(q, {0, 1, 0}), rotate(q, {0, 0, 1}));
    // q and -q are the same rotation, so the result is brought to the sign of the input before the
    // components are compared.
    const float sign = (q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3]) < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back[k] * sign, q[k], 1e-5f);
  }
}

// The reference: FCL's own shapes (its capsule runs along Z with the full length) in double
// precision.
std::shared_ptr<fcl::CollisionGeometryd> reference_geometry(const Shape& shape, double grow) {
  // A negative `grow` shrinks the shape, and every size must stay positive: the smallest random
  // size is 0.05 and the tests take off 0.001.
  if (const auto* ball = std::get_if<Ball>(&shape)) return std::make_shared<fcl::Sphered>(ball->radius + grow);
  // Growing the radius alone is enough for a capsule, since it moves the round ends outwards by
  // the same amount as the side.
  if (const auto* capsule = std::get_if<Capsule>(&shape))
    return std::make_shared<fcl::Capsuled>(capsule->radius + grow, 2.0 * capsule->half_height);
  const auto& half = std::get<Cuboid>(shape).half_extents;
  // FCL takes full side lengths, hence twice the grown half extents.
  return std::make_shared<fcl::Boxd>(2 * (half[0] + grow), 2 * (half[1] + grow), 2 * (half[2] + grow));
}

fcl::CollisionObjectd reference_object(const Collider& c, double grow) {
  fcl::Transform3d pose = fcl::Transform3d::Identity();
  pose.translation() = fcl::Vector3d(c.pose.translation[0], c.pose.translation[1], c.pose.translation[2]);
  // Eigen's constructor takes w first, while the pose stores it last. The quaternion is normalised
  // again because it has unit length only to single precision.
  pose.linear() = fcl::Quaterniond(c.pose.rotation[3], c.pose.rotation[0], c.pose.rotation[1], c.pose.rotation[2])
                      .normalized()
                      .toRotationMatrix();
  // Turning by -90 degrees about X carries FCL's Z axis onto Y, where the collider's capsule lies.
  // The turn is multiplied on the right so that it acts in the shape's own frame, before the pose.
  if (std::holds_alternative<Capsule>(c.shape))
    pose.linear() = pose.linear() * Eigen::AngleAxisd(-M_PI / 2, fcl::Vector3d::UnitX()).toRotationMatrix();
  return fcl::CollisionObjectd(reference_geometry(c.shape, grow), pose);
}

// Both shapes change by `grow`, so two balls, for example, count as meeting up to a gap of 2 ×
// grow.
bool reference_intersect(const Collider& a, const Collider& b, double grow) {
  const fcl::CollisionObjectd oa = reference_object(a, grow), ob = reference_object(b, grow);
  fcl::CollisionRequestd request;
  fcl::CollisionResultd result;
  fcl::collide(&oa, &ob, request, result);
  return result.isCollision();
}

// Shapes of every kind at poses within a few units of the origin.
struct RandomColliders {
  // One generator feeds every draw, and the path test takes its speeds from it too, so adding or
  // moving a draw changes all later shapes. The standard leaves the distributions' algorithms
  // open, so another library may give other poses from the same seed.
  std::mt19937 random;
  std::uniform_real_distribution<float> size;
  std::uniform_real_distribution<float> coordinate{-3, 3}, angle{-3.14159f, 3.14159f}, axis{-1, 1};
  std::uniform_int_distribution<int> kind{0, 2};

  RandomColliders(unsigned seed, float largest) : random(seed), size(0.05f, largest) {}
  Shape shape() {
    switch (kind(random)) {
      case 0: return Ball{size(random)};
      case 1: return Capsule{size(random), size(random)};
      default: return Cuboid{{size(random), size(random), size(random)}};
    }
  }
  Pose pose() {
    return Pose{axis_angle({axis(random), axis(random), axis(random) + 2.5f}, angle(random)),
                {coordinate(random), coordinate(random), coordinate(random)}};
  }
  // Braces evaluate from left to right, so the shape is always drawn before the pose.
  Collider collider() { return {shape(), pose()}; }
};

TEST(Colliders, AgreeWithFclOnRandomPoses) {
  RandomColliders random(20261219, 2);
  constexpr double margin = 1e-3;
  int decided = 0, hits = 0;
  for (int i = 0; i < 10000; ++i) {
    const Collider a = random.collider();
    const Collider b = random.collider();
    // Poses within the margin of contact are left out: there single and double precision
    // may rightly disagree.
    const bool grown = reference_intersect(a, b, margin), shrunk = reference_intersect(a, b, -margin);
    // Past this line the grown and the shrunk pair agree, so `shrunk` is also the answer for the
    // real sizes.
    if (grown != shrunk) continue;
    ++decided;
    hits += shrunk ? 1 : 0;
    ASSERT_EQ(colliders_intersect(a, b), shrunk) << "pose " << i;
  }
  // Nearly all pairs must be decided, and both outcomes must occur at least about a thousand
  // times.
  EXPECT_GT(decided, 9900);
  EXPECT_GT(hits, 1000);
  EXPECT_LT(hits, decided - 1000);
}


TEST(ShapeCast, AFastShapeCrossingAThinOneWithinOneStepHits) {
  const Collider slab = at(Cuboid{{2, 2, 0.01f}}, {0, 0, 0});
  struct Case {
    const char* name;
    Collider mover;
    Vec3f velocity;
    std::optional<float> time;  // a negative time: a hit, wherever it falls
  };
  // Velocities are the movement over one whole step and times are fractions of it. The first ball
  // meets the slab when its centre is at z = -(0.1 + 0.01), after 4.89 of 10 units, hence 0.489.
  // The capsule would need 4.89 units too but moves only 4.8, so its hit would fall after the step
  // and none is reported.
  const Case cases[] = {
      // Apart at both ends of the step, through the slab in between.
      {"ball through", at(Ball{0.1f}, {0, 0, -5}), {0, 0, 10}, 0.489f},
      {"box through at an angle", at(Cuboid{{0.05f, 0.05f, 0.05f}}, {-1, 0.5f, -3}, axis_angle({1, 1, 0}, 0.6f)),
       {1.5f, 0, 6}, -1.0f},
      {"capsule stops short", at(Capsule{0.2f, 0.1f}, {0, 0, -5}), {0, 0, 4.8f}, std::nullopt},
      {"ball passes beside", at(Ball{0.1f}, {2.2f, 0, -5}), {0, 0, 10}, std::nullopt},
      {"ball moves away", at(Ball{0.1f}, {0, 0, -5}), {0, 0, -10}, std::nullopt},
      {"already touching", at(Ball{0.5f}, {0, 0, 0.51f}), {0, 0, 1}, 0.0f},
      {"resting apart", at(Ball{0.1f}, {0, 0, -5}), {0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto time = cast_colliders(slab, {0, 0, 0}, c.mover, c.velocity);
    ASSERT_EQ(time.has_value(), c.time.has_value()) << c.name;
    // Both optionals agree by now, so `c.time` holds a value whenever `time` does.
    if (time && *c.time >= 0) {
      EXPECT_NEAR(*time, *c.time, 1e-3f) << c.name;
    }
  }
  // Only the relative motion counts: the slab moving onto a resting ball is the same hit.
  const auto moved = cast_colliders(slab, {0, 0, -10}, at(Ball{0.1f}, {0, 0, -5}), {0, 0, 0});
  ASSERT_TRUE(moved.has_value());
  EXPECT_NEAR(*moved, 0.489f, 1e-3f);
  // The hit at 0.489 lies beyond the limit of 0.4 and must not be reported.
  EXPECT_FALSE(cast_colliders(slab, {0, 0, 0}, at(Ball{0.1f}, {0, 0, -5}), {0, 0, 10}, {.max_time_of_impact = 0.4f}));
}

double reference_distance(const Collider& a, const Collider& b) {
  const fcl::CollisionObjectd oa = reference_object(a, 0), ob = reference_object(b, 0);
  fcl::DistanceRequestd request;
  fcl::DistanceResultd result;
  return fcl::distance(&oa, &ob, request, result);
}

// The reference samples the path densely with FCL's distance: between two samples s apart the gap
// can shrink by at most s, so a path whose every sample stays further than that never met, and a
// sample inside the shrunk shapes is a sure hit. Paths in between are left out.
TEST(ShapeCast, AgreesWithSampledFclDistancesOnRandomPaths) {
  RandomColliders shapes(20261220, 1);
  std::mt19937& random = shapes.random;
  std::uniform_real_distribution<float> speed(-8, 8);
  constexpr int samples = 400;
  constexpr double margin = 1e-3;
  int decided = 0, hits = 0, crossings = 0;
  for (int i = 0; i < 1500; ++i) {
    const Collider a = shapes.collider();
    Collider b = shapes.collider();
    // Aim roughly at the first shape, so that about half of the paths meet it.
    const Vec3f aim{a.pose.translation[0] - b.pose.translation[0] + speed(random) / 4,
                    a.pose.translation[1] - b.pose.translation[1] + speed(random) / 4,
                    a.pose.translation[2] - b.pose.translation[2] + speed(random) / 4};
    // Between 1 and 3, so the path goes at least as far as the aimed point and often beyond it,
    // which yields passes right through.
    const float stretch = 1.0f + std::abs(speed(random)) / 4;
    const Vec3f velocity{aim[0] * stretch, aim[1] * stretch, aim[2] * stretch};
    const double path = std::sqrt(double(velocity[0]) * velocity[0] + double(velocity[1]) * velocity[1] +
                                  double(velocity[2]) * velocity[2]);
    // A path of 8 units gives samples 0.02 apart, so a sure miss needs every sampled gap to be
    // above 0.021.
    const double spacing = path / samples;
    double closest = std::numeric_limits<double>::infinity();
    bool sure_hit = false;
    const Pose start = b.pose;
    // Both ends of the path are sampled. The loop stops at the first sure hit, after which
    // `closest` is no longer needed.
    for (int k = 0; k <= samples && !sure_hit; ++k) {
      const float t = float(k) / samples;
      b.pose.translation = {start.translation[0] + velocity[0] * t, start.translation[1] + velocity[1] * t,
                            start.translation[2] + velocity[2] * t};
      sure_hit = reference_intersect(a, b, -margin);
      if (!sure_hit) closest = std::min(closest, reference_distance(a, b));
    }
    // The loop has moved `b`; the checks and the cast below need it back at the start of the path.
    b.pose = start;
    const bool sure_miss = !sure_hit && closest > spacing + margin;
    if (!sure_hit && !sure_miss) continue;
    ++decided;
    hits += sure_hit ? 1 : 0;
    const bool starts_apart = !reference_intersect(a, b, margin);
    b.pose.translation = {start.translation[0] + velocity[0], start.translation[1] + velocity[1],
                          start.translation[2] + velocity[2]};
    const bool ends_apart = !reference_intersect(a, b, margin);
    b.pose = start;
    // Counts hits whose two end poses are clear of the first shape even when grown, which a check
    // of the end poses alone would miss.
    crossings += (sure_hit && starts_apart && ends_apart) ? 1 : 0;
    ASSERT_EQ(cast_colliders(a, {0, 0, 0}, b, velocity).has_value(), sure_hit) << "path " << i;
  }
  EXPECT_GT(decided, 1300);
  EXPECT_GT(hits, 300);
  EXPECT_LT(hits, decided - 300);
  EXPECT_GT(crossings, 50);  // paths that pass right through within the step
}

}  // namespace
}  // namespace vornakel::runtime_core
