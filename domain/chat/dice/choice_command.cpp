/*
 * Turns a choice line into a checked list of items and then draws from it. Reading strips the
 * prefix, splits the rest according to the opener it finds, expands a lone range and checks the
 * counts, so a command it returns has 1 to 100 items and no fewer items than takes. Rolling relies
 * on those bounds without checking them again, and draws from a shrinking copy of the list. A line
 * that does not fit the form is refused as not a command, while one with too many items gets a
 * reason.
 */
#include "domain/chat/dice/choice_command.hpp"

#include <limits>
#include <optional>

#include "domain/chat/dice/command_text.hpp"
#include "support/json_object_builder.hpp"
#include "support/utf8.hpp"

namespace vornakel::domain::dice {

namespace {

constexpr std::int64_t max_items = 100;

std::string too_many_items() { return "項目数は100以下としてください"; }

// The byte length of the run of white space at the front of `text`.
std::size_t space_run(std::string_view text) { return text.size() - skip_command_spaces(text).size(); }

// Where the next run of white space in `text` starts and ends.
std::optional<std::pair<std::size_t, std::size_t>> next_space_run(std::string_view text) {
  // Steps by whole characters, so a multi-byte white space is tested from its first byte; a byte
  // that does not decode is passed over alone.
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const std::size_t run = space_run(text.substr(pos)); run > 0) return std::pair{pos, pos + run};
    std::size_t next = pos;
    pos = support::utf8_decode_next(text, next) ? next : pos + 1;
  }
  return std::nullopt;
}

struct Range {
  std::int64_t first = 0, count = 0;
  bool letters = false;
};

// "A-F", "c-g" or "3-10" as a range of items; none for any other item.
std::optional<Range> item_range(std::string_view item) {
  // Splits at the first dash, so "-3-5" has an empty left side and is no range.
  const std::size_t dash = item.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view from = item.substr(0, dash), to = item.substr(dash + 1);
  const auto [first, first_length] = leading_number(from);
  const auto [last, last_length] = leading_number(to);
  if (first_length > 0 && first_length == from.size() && last_length > 0 && last_length == to.size()) {
    if (first > last) return std::nullopt;
    std::int64_t count = 0;
    // 0-9223372036854775807 holds one item more than the type can count, so the count stays at the
    // largest value, which is still far past the item limit.
    if (__builtin_sub_overflow(last, first, &count) || count == std::numeric_limits<std::int64_t>::max())
      count = std::numeric_limits<std::int64_t>::max();
    else
      ++count;
    return Range{first, count, false};
  }
  const auto letter = [](std::string_view one, char low, char high) { return one.size() == 1 && one[0] >= low && one[0] <= high; };
  const bool lower = letter(from, 'a', 'z') && letter(to, 'a', 'z');
  const bool upper = letter(from, 'A', 'Z') && letter(to, 'A', 'Z');
  // Both ends must be single letters of one case: "A-F" gives 6 items from 'A', while "a-F" and
  // "F-A" are no ranges.
  if ((!lower && !upper) || from[0] > to[0]) return std::nullopt;
  return Range{from[0], to[0] - from[0] + 1, true};
}

std::string_view item_separator(ChoiceCommand::Form form) { return form == ChoiceCommand::Form::space ? " " : ","; }

}  // namespace

Result<ChoiceCommand, Refusal> read_choice_command(std::string_view command) {
  std::string_view text = skip_command_spaces(command);
  ChoiceCommand read;
  if (!text.empty() && (text.front() == 'S' || text.front() == 's')) {
    read.secret = true;
    text.remove_prefix(1);
  }
  if (text.size() < 6 || !support::ascii_iequal(text.substr(0, 6), "choice")) return std::unexpected(not_a_command());
  text.remove_prefix(6);
  // Digits past the 64-bit range come back as the largest value, which the later comparison with
  // the item count refuses.
  if (const auto [takes, length] = leading_number(text); length > 0) {
    if (takes == 0) return std::unexpected(not_a_command());
    read.takes = takes;
    text.remove_prefix(length);
  }
  if (text.starts_with('[')) {
    read.form = ChoiceCommand::Form::bracket;
    text.remove_prefix(1);
  } else if (text.starts_with('(')) {
    read.form = ChoiceCommand::Form::parenthesis;
    text.remove_prefix(1);
  } else if (const std::size_t run = space_run(text); run > 0) {
    read.form = ChoiceCommand::Form::space;
    text.remove_prefix(run);
  } else {
    return std::unexpected(not_a_command());
  }

  std::vector<std::string_view> pieces;
  if (read.form == ChoiceCommand::Form::space) {
    while (const auto run = next_space_run(text)) {
      pieces.push_back(text.substr(0, run->first));
      text.remove_prefix(run->second);
    }
    // White space at the end of the line leaves an empty last piece here, which the item loop
    // below drops.
    pieces.push_back(text);
  } else {
    for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
      pieces.push_back(text.substr(0, comma));
      text.remove_prefix(comma + 1);
    }
    // The closing bracket is looked for after the last comma of the whole line, so "choice[a,b]
    // x,y" is not a command: its last piece "y" holds no bracket.
    const std::size_t close = text.find(read.form == ChoiceCommand::Form::bracket ? ']' : ')');
    if (close == std::string_view::npos) return std::unexpected(not_a_command());
    pieces.push_back(text.substr(0, close));
    read.comment = std::string(strip_command_text(text.substr(close + 1)));
  }
  for (const std::string_view piece : pieces)
    if (const std::string_view item = strip_command_text(piece); !item.empty()) read.items.emplace_back(item);

  // A lone item has to be a range: choice[3-10] becomes the eight items 3 to 10, and choice[a] is
  // not a command.
  if (read.items.size() == 1) {
    const std::optional<Range> range = item_range(read.items.front());
    read.items.clear();
    if (!range || range->count < read.takes) return std::unexpected(not_a_command());
    // Must come before the loop, which would otherwise write out every item of a huge range.
    if (range->count > max_items) return std::unexpected(cannot_roll(too_many_items()));
    for (std::int64_t i = 0; i < range->count; ++i)
      read.items.push_back(range->letters ? std::string(1, static_cast<char>(range->first + i)) : std::to_string(range->first + i));
  }
  if (read.items.empty() || static_cast<std::int64_t>(read.items.size()) < read.takes) return std::unexpected(not_a_command());
  if (static_cast<std::int64_t>(read.items.size()) > max_items) return std::unexpected(cannot_roll(too_many_items()));
  return read;
}

// For choice2[a,b,c] the draws have 3 and then 2 sides; faces 2 and 2 pick b, then c from the
// remaining a and c, giving "b, c". Needs takes to be at most the item count, or a draw would have
// no sides.
Result<Rolled, std::string> roll_choice_command(const ChoiceCommand& command, DiceDraws& draws) {
  std::vector<std::string> left = command.items;
  std::string chosen;
  const std::string_view between = command.form == ChoiceCommand::Form::space ? " " : ", ";
  for (std::int64_t i = 0; i < command.takes; ++i) {
    const std::int64_t index = TRY(draws.roll(static_cast<std::int64_t>(left.size()))) - 1;
    chosen.append(i > 0 ? between : "").append(left[static_cast<std::size_t>(index)]);
    // Taking the item out rules out a second pick of the same position; equal items listed twice
    // can still both come up.
    left.erase(left.begin() + index);
  }
  std::string expression = "choice" + (command.takes == 1 ? std::string() : std::to_string(command.takes));
  expression += command.form == ChoiceCommand::Form::bracket ? "[" : command.form == ChoiceCommand::Form::parenthesis ? "(" : " ";
  // Written from the expanded items, so choice[A-C] is shown as choice[A,B,C].
  for (std::size_t i = 0; i < command.items.size(); ++i) expression.append(i > 0 ? item_separator(command.form) : "").append(command.items[i]);
  expression += command.form == ChoiceCommand::Form::bracket ? "]" : command.form == ChoiceCommand::Form::parenthesis ? ")" : "";
  return Rolled{"(" + expression + ") ＞ " + chosen, support::JsonObjectBuilder().add("choice", chosen).add("command", expression).take()};
}

}  // namespace vornakel::domain::dice
