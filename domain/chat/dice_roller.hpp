#pragma once
// The dice of the default system ("DiceBot"): the grammar of a roll command and its roller.
// Nothing but the random source handed in decides a die, so a test can fix every face.
//
//   2d6+1          NdM (N 1-100, M 1-1000; "D6" is 1D6), + - * / (division rounds down), ( )
//   1d100<=50      a comparison with a target (<=, >=, <, >, =) gives 成功 or 失敗
//   D66            two six-sided dice read as tens and units
//   choice[a,b,c]  one of the items
//   3 2d6          the command after the count, rolled that many times (1-100)
//   S2d6           a leading S (the secret-roll marker) is not part of the roll
// Words after the command are a comment, shown after the result. At most 100 dice in all and
// 256 bytes of command; every value must stay within 64-bit integers.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::domain {

inline constexpr std::string_view default_dice_system = "DiceBot";

struct DiceRoll {
  std::string text;  // e.g. "2D6+1 > [3,5]+1 > 9"
  // {"command", "dice", "total", "success"?, "choice"?, "comment"?}; a repeated command has
  // {"command", "repeat", "rolls": [...]} instead of one roll's members.
  Json result;
};

// A face from 1 to `sides`, uniform (rejection sampling over next_u64).
std::uint64_t roll_die(support::RandomSource& random, std::uint64_t sides);

// The failure says in Japanese why the command cannot be rolled.
Result<DiceRoll, std::string> roll_dice_command(std::string_view system_id, std::string_view command,
                                                support::RandomSource& random);

}  // namespace vornakel::domain
