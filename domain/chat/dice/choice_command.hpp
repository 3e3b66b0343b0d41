#pragma once
// One (or N, without repeats) of the listed items: choice[a,b,c], choice(a,b,c), choice a b c,
// choice2[a,b,c], and a single range as its items: choice[A-F], choice[3-10].
// The items are read from the whole line, as the dice-bot does: in brackets they run from one
// comma to the next up to the closing bracket, and after a space every word is an item.
#include <cstdint>
#include <string>
#include <vector>

#include "domain/chat/dice/dice_rolling.hpp"

namespace vornakel::domain::dice {

struct ChoiceCommand {
  enum class Form { bracket, parenthesis, space };
  bool secret = false;
  Form form = Form::bracket;
  std::int64_t takes = 1;
  std::vector<std::string> items;
  std::string comment;  // after the closing bracket
};

Result<ChoiceCommand, Refusal> read_choice_command(std::string_view command);
Result<Rolled, std::string> roll_choice_command(const ChoiceCommand& command, DiceDraws& draws);

}  // namespace vornakel::domain::dice
