/*
 * Pins the edges of saturating 64-bit arithmetic: a result that fits comes back exact, and one
 * that does not stops at the nearest limit of its type. Unsigned and signed limits have a test
 * each.
 */
#include <gtest/gtest.h>

#include "support/saturating.hpp"

namespace vornakel::support {
namespace {

constexpr auto kU = std::numeric_limits<std::uint64_t>::max();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(Saturating, UnsignedBounds) {
  EXPECT_EQ(sat_add(kU - 1, std::uint64_t{1}), kU);
  EXPECT_EQ(sat_add(kU, std::uint64_t{1}), kU);
  EXPECT_EQ(sat_sub(std::uint64_t{1}, std::uint64_t{2}), 0u);
  EXPECT_EQ(sat_sub(std::uint64_t{5}, std::uint64_t{2}), 3u);
  EXPECT_EQ(sat_mul(kU / 2, std::uint64_t{3}), kU);
  // The product is 2^63, which still fits, so large factors alone must not clamp.
  EXPECT_EQ(sat_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 31), std::uint64_t{1} << 63);
  EXPECT_EQ(next_revision(kU), kU);
  EXPECT_EQ(next_revision(0), 1u);
}

TEST(Saturating, SignedBounds) {
  struct Case {
    std::int64_t got, want;
  };
  // kMax + kMin is exactly -1, though both operands are limits. 0 - kMin is 2^63, one past kMax,
  // and so clamps.
  const Case cases[] = {
      {sat_add(kMax, std::int64_t{1}), kMax},  {sat_add(kMin, std::int64_t{-1}), kMin},
      {sat_add(kMax, kMin), -1},               {sat_sub(kMin, std::int64_t{1}), kMin},
      {sat_sub(kMax, std::int64_t{-1}), kMax}, {sat_sub(std::int64_t{0}, kMin), kMax},
      {sat_mul(kMin, std::int64_t{-1}), kMax}, {sat_mul(kMax, std::int64_t{-2}), kMin},
      {sat_mul(kMin, kMin), kMax},             {sat_mul(std::int64_t{-3}, std::int64_t{4}), -12},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace vornakel::support
