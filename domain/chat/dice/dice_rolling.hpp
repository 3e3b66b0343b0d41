#pragma once
// What every reading and roll of a dice command shares: how a command is refused, what a roll
// gives, our limits, and the draws of one command's dice.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::domain::dice {

struct Refusal {
  std::string reason;
  // True when the grammar does not take the text at all, so another reading may; false for a
  // command that is read but cannot be rolled.
  bool not_a_command = true;
};
std::string unreadable();  // "ダイスコマンドとして読めない書式です"
inline Refusal not_a_command(std::string reason = unreadable()) { return Refusal{std::move(reason), true}; }
inline Refusal cannot_roll(std::string reason) { return Refusal{std::move(reason), false}; }

struct Rolled {
  std::string text;  // the result text, e.g. "(2D6+1) ＞ 8[3,5]+1 ＞ 9"
  Json result;       // the outcome for gimmicks and pages (dice_roller.hpp)
};

// Our limits: dice in one term, sides of a die, and dice drawn by one command (repeats and
// rerolls included), so that untrusted chat text costs bounded work.
inline constexpr std::int64_t max_dice = 100;
inline constexpr std::int64_t max_sides = 1000;
std::optional<std::string> dice_term_refusal(std::int64_t times, std::int64_t sides);

// A face from 1 to `sides`, uniform (rejection sampling over next_u64).
std::uint64_t roll_die(support::RandomSource& random, std::uint64_t sides);

// The dice of one command, drawn in order; each draw counts against `max_dice`.
class DiceDraws {
 public:
  explicit DiceDraws(support::RandomSource& random) : random_(random) {}
  Result<std::int64_t, std::string> roll(std::int64_t sides);
  const std::vector<std::int64_t>& faces() const { return faces_; }

 private:
  support::RandomSource& random_;
  std::vector<std::int64_t> faces_;
};

Json number_list(std::span<const std::int64_t> values);
// "3,5,1"
std::string joined(std::span<const std::int64_t> values, std::string_view separator = ",");
// The same, appended to `out`.
void append_joined(std::string& out, std::span<const std::int64_t> values, std::string_view separator = ",");

}  // namespace vornakel::domain::dice
