#pragma once
// Sums of dice and numbers: 2D6+1, (2+3)D6-1, 3D6/2U, 4D6KH3, 3D6MAX, D20, 2D (six sides), 2D66,
// with a comparison to a target (1D100<=50, 2D6>=?) that judges 成功 or 失敗.
//
//   command := "S"? sum (comparison (sum | "?"))?
//   sum     := product (("+" | "-") product)*
//   product := signed (("*" signed) | ("/" signed ("F" | "C" | "U" | "R")?))*
//   signed  := ("+" | "-")* dice
//   dice    := term? "D" term? filter? | term
//   filter  := ("KH" | "KL" | "DH" | "DL") term? | "MAX" | "MIN"
//   term    := "(" sum ")" | number
// Counts, sides and targets hold no dice; a sum without dice is no command here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "domain/chat/dice/dice_arithmetic.hpp"
#include "domain/chat/dice/dice_rolling.hpp"

namespace vornakel::domain::dice {

struct SumNode;

struct SumCommand {
  bool secret = false;
  std::shared_ptr<const SumNode> sum;
  std::optional<Comparison> comparison;
  std::optional<std::int64_t> target;  // none for "?", which judges nothing
  std::string expression;              // "2D6+1>=7", as the result text writes it
  std::string comment;
};

Result<SumCommand, Refusal> read_sum_command(std::string_view command);
Result<Rolled, std::string> roll_sum_command(const SumCommand& command, DiceDraws& draws);

}  // namespace vornakel::domain::dice
