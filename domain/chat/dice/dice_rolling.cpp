/*
 * Draws dice and formats their faces. Every draw through DiceDraws is recorded in order, and that
 * record also enforces the limit on dice, so all the terms drawn through one object share it.
 */
#include "domain/chat/dice/dice_rolling.hpp"

#include <charconv>
#include <limits>

namespace vornakel::domain::dice {

std::string unreadable() { return "ダイスコマンドとして読めない書式です"; }

std::optional<std::string> dice_term_refusal(std::int64_t times, std::int64_t sides) {
  if (times < 1 || times > max_dice) return "一度に振れるダイスは1〜100個です";
  if (sides < 1 || sides > max_sides) return "ダイスの面は1〜1000です";
  return std::nullopt;
}

// Needs at least one side, since it divides by the count.
std::uint64_t roll_die(support::RandomSource& random, std::uint64_t sides) {
  // Values at or above the last whole multiple of `sides` would favour the low faces.
  const std::uint64_t rest = (std::numeric_limits<std::uint64_t>::max() % sides + 1) % sides;
  // With 6 sides the rest is 4, so the four highest values are drawn again and each face keeps
  // equally many values. When the sides divide 2^64 the rest is 0 and no value is refused.
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - rest;
  for (;;) {
    const std::uint64_t value = random.next_u64();
    if (rest == 0 || value <= limit) return value % sides + 1;
  }
}

// Does not check the sides, so the caller must pass 1 or more.
Result<std::int64_t, std::string> DiceDraws::roll(std::int64_t sides) {
  if (faces_.size() >= static_cast<std::size_t>(max_dice)) return std::unexpected(std::string("ダイスが多すぎます（100個まで）"));
  const auto face = static_cast<std::int64_t>(roll_die(random_, static_cast<std::uint64_t>(sides)));
  // Most commands draw a few dice: room for them at once rather than growing one by one.
  if (faces_.capacity() == 0) faces_.reserve(8);
  faces_.push_back(face);
  return face;
}

Json number_list(std::span<const std::int64_t> values) {
  Json::array_t list;
  list.reserve(values.size());
  for (const std::int64_t value : values) list.emplace_back(value);
  return Json(std::move(list));
}

void append_joined(std::string& out, std::span<const std::int64_t> values, std::string_view separator) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char digits[24];
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.append(separator);
    const auto end = std::to_chars(digits, digits + sizeof digits, values[i]).ptr;
    out.append(digits, end);
  }
}

std::string joined(std::span<const std::int64_t> values, std::string_view separator) {
  std::string out;
  append_joined(out, values, separator);
  return out;
}

}  // namespace vornakel::domain::dice
