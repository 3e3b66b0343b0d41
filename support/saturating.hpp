/*
 * Each operation clamps to the nearer end of its 64-bit type's range, and the operand type picks
 * the signed or unsigned overload. All are constexpr and rely on the GCC/Clang overflow builtins,
 * which report overflow without undefined behaviour.
 */
#pragma once
// Revisions, counters, times and durations saturate instead of overflowing.
#include <cstdint>
#include <limits>

namespace vornakel::support {

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
// Compares first because unsigned subtraction would wrap: 3 - 5 gives 0 here.
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // A sum overflows only when both operands share a sign, so b's sign alone tells which end was
  // passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  // The minus flips the sign: 0 - min overflows upward and gives max.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  // Zero operands never get here; min * -1 has equal signs, so it gives max.
  return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}
// Revision rule: raised by one, or 1 when the old value was not a usable counter.
constexpr std::uint64_t next_revision(std::uint64_t current) { return sat_add(current, std::uint64_t{1}); }

}  // namespace vornakel::support
