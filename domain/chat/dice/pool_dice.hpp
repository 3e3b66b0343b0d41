#pragma once
// Dice counted one by one rather than summed:
//   3B6, 2B6+4B10>=3         each face shown (バラバラ), with the count of faces that meet a target
//   3R6[6]>=4, 2R6>=4@>5     faces that meet the reroll condition are rolled again, successes counted
//   3U6[6], 2U4+1U6>=6@4     a die that meets the threshold is rolled again and added (上方無限)
//   20TY6, 5TZ6              how many times each face came up
// Counts, sides, targets and thresholds are sums of numbers: (1*2)B(2+4).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/chat/dice/dice_arithmetic.hpp"
#include "domain/chat/dice/dice_rolling.hpp"

namespace vornakel::domain::dice {

struct PoolTerm {
  std::int64_t times = 0;
  std::int64_t sides = 0;
};

struct BarabaraCommand {
  bool secret = false;
  std::vector<PoolTerm> terms;
  std::optional<Comparison> comparison;
  std::int64_t target = 0;
  std::string expression;  // what the result text shows in parentheses
  std::string comment;
};

struct RerollCommand {
  bool secret = false;
  std::vector<PoolTerm> terms;
  std::optional<Comparison> comparison;  // of successes
  std::int64_t target = 0;
  Comparison reroll = Comparison::greater_equal;
  std::int64_t threshold = 0;
  std::string expression;  // what the result text shows in parentheses
  std::string comment;
};

struct UpperCommand {
  bool secret = false;
  std::vector<PoolTerm> terms;
  std::int64_t threshold = 0;
  std::int64_t modifier = 0;
  std::optional<Comparison> comparison;
  std::int64_t target = 0;
  std::string expression;  // what the result text shows in parentheses
  std::string comment;
};

struct TallyCommand {
  bool secret = false;
  PoolTerm term;
  bool show_zeros = false;  // TZ lists faces that never came up
  std::string expression;  // what the result text shows in parentheses
  std::string comment;
};

Result<BarabaraCommand, Refusal> read_barabara_command(std::string_view command);
Result<RerollCommand, Refusal> read_reroll_command(std::string_view command);
Result<UpperCommand, Refusal> read_upper_command(std::string_view command);
Result<TallyCommand, Refusal> read_tally_command(std::string_view command);

Result<Rolled, std::string> roll_barabara_command(const BarabaraCommand& command, DiceDraws& draws);
Result<Rolled, std::string> roll_reroll_command(const RerollCommand& command, DiceDraws& draws);
Result<Rolled, std::string> roll_upper_command(const UpperCommand& command, DiceDraws& draws);
Result<Rolled, std::string> roll_tally_command(const TallyCommand& command, DiceDraws& draws);

}  // namespace vornakel::domain::dice
