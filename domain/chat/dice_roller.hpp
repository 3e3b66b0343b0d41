#pragma once
// The dice of the default system ("DiceBot"): its commands read and their result texts written
// as the dice-bot that Japanese tabletop tools share does, byte for byte for the same dice.
// Nothing but the random source handed in decides a die, so a test can fix every face.
//
//   2d6+1  (2+3)D6  3d6/2U  4d6kh3  3DMAX  2D  1d100<=50  2d6<>7  2d6>=?   sums (sum_dice.hpp)
//   3B6>=4  3R6[6]>=4  3U6[6]  20TY6                                      pools (pool_dice.hpp)
//   D66 D66A D66N D66D   two six-sided dice read as tens and units
//   C(1+2)               arithmetic alone
//   choice[a,b] choice(a,b) choice a b   one of the items (choice_command.hpp)
//   x3 2d6  rep3 2d6  repeat3 2d6         the command after the count, rolled that many times
//   S2d6                 a leading S asks for a secret roll
// Words after the command are a comment; the result text leaves them out.
//
// Beyond the dice-bot, and only where it takes nothing: a command typed in full-width letters
// and digits (２ｄ６＋１) is read in their ASCII form, and a bare count (3 2d6) repeats.
// Our limits, which the dice-bot lacks: 256 bytes of command, 1 to 100 dice of 1 to 1000 sides
// in a term, 100 dice drawn by one command, repeats not nested, every value within 64-bit
// integers, no division by zero.
#include <memory>
#include <string>
#include <string_view>

#include "domain/chat/dice/dice_rolling.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::domain {

inline constexpr std::string_view default_dice_system = "DiceBot";

// `text` is the result text; `result` the outcome for gimmicks and pages:
// {"command", "dice": every face drawn, in order, "total"?, "success"?, "success_count"?,
//  "max"?, "counts"?, "choice"?, "comment"?}; a repeated command has
// {"command", "repeat", "rolls": [...], "comment"?} instead of one roll's members.
using DiceRoll = dice::Rolled;

struct DiceReading;
struct DiceCommand {
  bool secret = false;  // asked for with the S prefix, here or in the repeated command
  std::shared_ptr<const DiceReading> reading;
};

// The failure says in Japanese why the command cannot be rolled.
Result<DiceCommand, std::string> read_dice_command(std::string_view system_id, std::string_view command);
Result<DiceRoll, std::string> roll_dice_command(const DiceCommand& command, support::RandomSource& random);

}  // namespace vornakel::domain
