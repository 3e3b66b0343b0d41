/*
 * Turns a chat line into an immutable DiceReading and later rolls that reading into a result text
 * with a JSON outcome. Reading tries a fixed chain of grammars: each either takes the text,
 * refuses it for good, or passes it on as not a command. Repeats recurse in both phases, through
 * read_command when read and roll_reading when rolled. No die is drawn while reading, so one
 * reading can be kept per thread, shared between copies and rolled more than once. A caller reads
 * first, then hands the DiceCommand and a random source to roll_dice_command.
 */
#include "domain/chat/dice_roller.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "domain/chat/dice/choice_command.hpp"
#include "domain/chat/dice/command_text.hpp"
#include "domain/chat/dice/dice_arithmetic.hpp"
#include "domain/chat/dice/pool_dice.hpp"
#include "domain/chat/dice/sum_dice.hpp"
#include "support/json_object_builder.hpp"
#include "support/utf8.hpp"

namespace vornakel::domain {

namespace {

using dice::Refusal;
using dice::Rolled;

// The refusal text in read_dice_command spells this number out, so the two change together.
constexpr std::size_t max_command_bytes = 256;
// Also written out in the text of repeat_head_refusal. It bounds both the loop and the reserve in
// roll_repeat.
constexpr std::int64_t max_repeat = 100;
constexpr std::size_t max_system_name_scalars = 32;

struct D66Command {
  bool secret = false;
  std::string suffix;  // "", "A", "S" (both ascending), "D" (descending), "N" (as rolled)
  std::string comment;
};

// The value is worked out while reading, so rolling a CalcCommand only prints it and takes no
// draw.
struct CalcCommand {
  bool secret = false;
  std::string shown;  // "(1+2)"
  std::int64_t value = 0;
  std::string comment;
};

// Has no comment member of its own; DiceReading::comment() relies on handling this type before its
// visit. Reading guarantees that times is 1 to 100 and that repeated is set and is not itself a
// repeat.
struct RepeatCommand {
  bool secret = false;
  std::int64_t times = 0;
  // Held through a pointer because DiceReading contains this struct in its variant and is still
  // incomplete here.
  std::shared_ptr<const DiceReading> repeated;
};

std::string nested_repeat() { return "Repeatコマンドの重複はできません"; }

}  // namespace

struct DiceReading {
  std::variant<dice::SumCommand, dice::BarabaraCommand, dice::TallyCommand, CalcCommand, dice::ChoiceCommand,
               D66Command, RepeatCommand, dice::RerollCommand, dice::UpperCommand>
      command;

  // Every alternative of the variant must have a secret member, or this visit does not compile.
  bool secret() const {
    return std::visit([](const auto& read) { return read.secret; }, command);
  }
  // A repeat's comment is that of the command it repeats.
  const std::string& comment() const {
    if (const auto* repeat = std::get_if<RepeatCommand>(&command)) return repeat->repeated->comment();
    return std::visit(
        [](const auto& read) -> const std::string& {
          // RepeatCommand is the alternative this branch exists for, and it has returned above. A
          // new alternative without a comment member would compile and then reach
          // std::unreachable, which is undefined behaviour, so give it one or handle it before the
          // visit.
          if constexpr (requires { read.comment; }) return read.comment;
          else std::unreachable();
        },
        command);
  }
};

namespace {

using Reading = Result<DiceReading, Refusal>;

// Declared early because the repeat readers below call it for the command after the count, while
// it calls them in turn.
Reading read_command(std::string_view text);

// A reading that takes the text, or one that refuses it as a command; none when the grammar
// does not take the text, so that the next one may.
template <class Command>
std::optional<Reading> taken(Result<Command, Refusal> read) {
  if (read) return DiceReading{std::move(*read)};
  if (!read.error().not_a_command) return std::unexpected(std::move(read).error());
  return std::nullopt;
}

Result<D66Command, Refusal> read_d66_command(std::string_view text) {
  const dice::CommandWord word = dice::first_command_word(text);
  std::string upper(word.word);
  // Only ASCII letters are raised, so the prefix and suffix tests below need just one case:
  // "sd66a" becomes "SD66A", is marked secret and leaves the suffix "A".
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  D66Command read;
  std::string_view rest = upper;
  // Tests the whole "SD66", not just a leading S, and removes only the S so that the next check
  // handles both forms.
  if (rest.starts_with("SD66")) {
    read.secret = true;
    rest.remove_prefix(1);
  }
  if (!rest.starts_with("D66")) return std::unexpected(dice::not_a_command());
  rest.remove_prefix(3);
  // At most one letter may follow, and it must be one of the four: "D66N" passes, while "D666" and
  // "D66AS" are left for other grammars.
  if (rest.size() > 1 || (rest.size() == 1 && std::string_view("ANSD").find(rest.front()) == std::string_view::npos))
    return std::unexpected(dice::not_a_command());
  read.suffix = std::string(rest);
  read.comment = std::string(dice::strip_command_text(word.rest));
  return read;
}

Result<CalcCommand, Refusal> read_calc_command(std::string_view text) {
  const dice::CommandWord word = dice::first_command_word(text);
  dice::TokenReader tokens(dice::tokenize_command_word(word.word));
  CalcCommand read;
  read.secret = tokens.accept('S');
  if (!tokens.accept('C')) return std::unexpected(dice::not_a_command());
  const dice::ArithmeticNode node = dice::read_arithmetic(tokens);
  // Tokens left over after the arithmetic mean the word is something else that merely begins with
  // a C, so it is passed on rather than refused.
  if (!node || !tokens.at_end()) return std::unexpected(dice::not_a_command());
  // Adds parentheses only when the outermost node is not already a pair, so the shown form has
  // them once: "(1+2)", not "((1+2))".
  read.shown = node->kind == dice::Arithmetic::Kind::parenthesis ? dice::written(*node) : "(" + dice::written(*node) + ")";
  const dice::Value value = dice::evaluate(*node);
  // Division by zero gets a text that repeats the calculation; other faults give only their
  // reason. Both are final refusals, since the text was already recognised as a calculation.
  if (!value && value.error() == dice::ArithmeticFault::zero_division)
    return std::unexpected(dice::cannot_roll("c" + read.shown + " ＞ ゼロ除算が発生したため計算できませんでした"));
  if (!value) return std::unexpected(dice::cannot_roll(dice::fault_reason(value.error())));
  read.value = *value;
  read.comment = std::string(dice::strip_command_text(word.rest));
  return read;
}

// [s] keyword count white-space command: "x3 2d6", "rep3 2d6", "repeat3 2d6" (any case), or with
// `keyword` false a bare count, "3 2d6".
struct RepeatHead {
  // Set by the S before the count only; an S on the repeated command is added in repeat_of.
  bool secret = false;
  std::int64_t times = 0;
  // A view into the text given to read_repeat_head, so it must not outlive that text.
  // RepeatCommand keeps the finished reading instead of this view.
  std::string_view repeated;
};

std::optional<RepeatHead> read_repeat_head(std::string_view text, bool keyword) {
  RepeatHead head;
  if (!text.empty() && (text.front() == 'S' || text.front() == 's')) {
    head.secret = true;
    text.remove_prefix(1);
  }
  if (keyword) {
    const auto starts = [&](std::string_view word) { return text.size() >= word.size() && support::ascii_iequal(text.substr(0, word.size()), word); };
    // The longest keyword goes first: "repeat3" also starts with "rep", and matching that would
    // leave "eat3", which has no leading number.
    if (starts("repeat")) text.remove_prefix(6);
    else if (starts("rep")) text.remove_prefix(3);
    else if (starts("x")) text.remove_prefix(1);
    else return std::nullopt;
  }
  const auto [times, digits] = dice::leading_number(text);
  if (digits == 0) return std::nullopt;
  head.times = times;
  text.remove_prefix(digits);
  const std::string_view after = dice::skip_command_spaces(text);
  // Equal sizes mean no space was skipped, so the count must be set apart from the command, and
  // something must follow it. "Sx3 2d6" gives secret, 3 and "2d6"; "x3" alone gives none.
  if (after.size() == text.size() || after.empty()) return std::nullopt;
  head.repeated = after;
  return head;
}

bool is_repeat(const DiceReading& reading) { return std::holds_alternative<RepeatCommand>(reading.command); }

// A repeated command that is itself a repeat by its very words; the one nesting the dice-bot refuses too.
bool starts_as_repeat(std::string_view text) {
  // The first keyword that matches decides, so "repeat" must precede "rep" here too. The match is
  // on lower case without an S; a nested "X3 2d6" gets past this test and is refused in repeat_of
  // once it has been read.
  for (std::string_view keyword : {"repeat", "rep", "x"})
    if (text.starts_with(keyword))
      return text.size() > keyword.size() && text[keyword.size()] >= '0' && text[keyword.size()] <= '9';
  return false;
}

// What the dice-bot refuses of a repeat before it reads the repeated command.
std::optional<Refusal> repeat_head_refusal(const RepeatHead& head) {
  // Nesting is tested before the count, so "x0 x3 2d6" is refused for nesting.
  if (starts_as_repeat(head.repeated)) return dice::cannot_roll(nested_repeat());
  if (head.times < 1 || head.times > max_repeat) return dice::cannot_roll("繰り返し回数は1以上、100以下としてください");
  return std::nullopt;
}

Reading repeat_of(const RepeatHead& head, Reading repeated) {
  // By this point the text is settled to be a repeat, so a target that is no command becomes a
  // final refusal naming that target, instead of letting later grammars try the whole text.
  if (!repeated && repeated.error().not_a_command)
    return std::unexpected(dice::cannot_roll("繰り返し対象のコマンドが実行できませんでした (" + std::string(head.repeated) + ")"));
  if (!repeated) return std::unexpected(dice::cannot_roll(std::move(repeated).error().reason));
  // Our limit: one level of repeats.
  if (is_repeat(*repeated)) return std::unexpected(dice::cannot_roll(nested_repeat()));
  // Either S makes the whole repeat secret: "Sx3 2d6" and "x3 S2d6" alike. It is taken before the
  // next line moves the reading away.
  const bool secret = head.secret || repeated->secret();
  return DiceReading{RepeatCommand{secret, head.times, std::make_shared<const DiceReading>(*std::move(repeated))}};
}

Reading read_repeat_command(const RepeatHead& head) {
  if (auto refusal = repeat_head_refusal(head)) return std::unexpected(*std::move(refusal));
  return repeat_of(head, read_command(head.repeated));
}

// The bare count is ours; it is a command only when what it repeats is one. The repeated command
// is read once, so counts before counts cost no more than their words.
Reading read_bare_repeat_command(const RepeatHead& head) {
  // Reads the target before checking the count, the reverse of read_repeat_command. Thus "0 hello"
  // stays ordinary text, while "0 2d6" is refused for its count.
  Reading repeated = read_command(head.repeated);
  if (!repeated && repeated.error().not_a_command) return std::unexpected(dice::not_a_command());
  if (auto refusal = repeat_head_refusal(head)) return std::unexpected(*std::move(refusal));
  return repeat_of(head, std::move(repeated));
}

// The dice-bot's commands, in the order it tries them.
Reading read_standard_command(std::string_view text) {
  auto sum = dice::read_sum_command(text);
  if (sum) return DiceReading{*std::move(sum)};
  // What the sum reader found wrong names the fault best when nothing else takes the text.
  Refusal why = std::move(sum).error();
  // A final refusal from the sum reader ends the chain; only a not-a-command result lets the
  // others try, and it is kept for the last return.
  if (!why.not_a_command) return std::unexpected(std::move(why));
  if (auto read = taken(dice::read_barabara_command(text))) return *std::move(read);
  if (auto read = taken(dice::read_tally_command(text))) return *std::move(read);
  if (auto read = taken(read_calc_command(text))) return *std::move(read);
  if (auto read = taken(dice::read_choice_command(text))) return *std::move(read);
  if (auto read = taken(read_d66_command(text))) return *std::move(read);
  // Once keyword, count and space are found, the repeat reader's answer is final and the two
  // grammars below are not tried.
  if (const auto head = read_repeat_head(text, true)) return read_repeat_command(*head);
  if (auto read = taken(dice::read_reroll_command(text))) return *std::move(read);
  if (auto read = taken(dice::read_upper_command(text))) return *std::move(read);
  return std::unexpected(std::move(why));
}

// Falls back in steps, each only when the one before says not a command: the standard grammars, a
// bare count, then the full-width form. If all fail, the answer is the standard refusal for the
// text as typed.
Reading read_command(std::string_view text) {
  Reading standard = read_standard_command(text);
  if (standard || !standard.error().not_a_command) return standard;
  if (const auto head = read_repeat_head(text, false)) {
    Reading bare = read_bare_repeat_command(*head);
    if (bare || !bare.error().not_a_command) return bare;
  }
  // Full-width letters and digits in the command word, read in their ASCII form; a choice keeps
  // its items as typed, so it is not read this way.
  const dice::CommandWord word = dice::first_command_word(text);
  // Also what ends the recursion: without it, a plain word that is no command would be read again
  // and again.
  if (!dice::has_full_width_ascii(word.word)) return standard;
  // The word is a view into text, so the pointer difference is the length of what precedes it.
  // Only the word is converted; the rest, comment included, stays as typed. The string is local,
  // so a reading must own its text and not point into it.
  const std::string ascii = std::string(text.substr(0, static_cast<std::size_t>(word.word.data() - text.data()))) +
                            dice::ascii_form(word.word) + std::string(word.rest);
  Reading again = read_command(ascii);
  if (again && std::holds_alternative<dice::ChoiceCommand>(again->command)) return standard;
  if (again || !again.error().not_a_command) return again;
  return standard;
}

// Declared early because roll_repeat and roll_reading call each other.
Result<Rolled, std::string> roll_reading(const DiceReading& reading, dice::DiceDraws& draws);

Result<Rolled, std::string> roll_d66(const D66Command& command, dice::DiceDraws& draws) {
  std::int64_t first = TRY(draws.roll(6));
  std::int64_t second = TRY(draws.roll(6));
  // Copied before the swaps, so "dice" lists the faces as drawn while the total uses the sorted
  // ones: drawing 5 then 2 for D66A gives dice 5, 2 and total 25; D66 or D66D gives 52.
  const std::int64_t drawn[] = {first, second};
  if ((command.suffix == "A" || command.suffix == "S") && first > second) std::swap(first, second);
  if (command.suffix == "D" && first < second) std::swap(first, second);
  const std::int64_t value = first * 10 + second;
  return Rolled{"(D66" + command.suffix + ") ＞ " + std::to_string(value),
                support::JsonObjectBuilder()
                    .add("command", "D66" + command.suffix)
                    .add("dice", dice::number_list(drawn))
                    .add("total", value)
                    .take()};
}

Result<Rolled, std::string> roll_repeat(const RepeatCommand& command, dice::DiceDraws& draws) {
  Rolled out;
  Json::array_t rolls;
  rolls.reserve(static_cast<std::size_t>(command.times));
  Json shown_command;
  for (std::int64_t i = 0; i < command.times; ++i) {
    // All repetitions take from the same draws in turn. If one fails, TRY returns its error and
    // the rolls already made are dropped.
    Rolled one = TRY(roll_reading(*command.repeated, draws));
    out.text.append(i > 0 ? "\n\n" : "").append("#").append(std::to_string(i + 1)).append("\n").append(one.text);
    // Each roll's command is named once, beside the rolls.
    Json::object_t& members = one.result.get_ref<Json::object_t&>();
    if (const auto named = members.find("command"); named != members.end()) {
      // The first roll's name is kept for the outer object and the member is removed from every
      // roll, so "x3 2d6" names its command once beside three entries.
      if (shown_command.is_null()) shown_command = std::move(named->second);
      members.erase(named);
    }
    rolls.push_back(std::move(one.result));
  }
  out.result = support::JsonObjectBuilder()
                   .add("command", std::move(shown_command))
                   .add("repeat", command.times)
                   .add("rolls", std::move(rolls))
                   .take();
  return out;
}

// Picks the roller by type at compile time. The final branch is for CalcCommand; a new alternative
// needs its own branch above it.
Result<Rolled, std::string> roll_reading(const DiceReading& reading, dice::DiceDraws& draws) {
  return std::visit(
      [&](const auto& command) -> Result<Rolled, std::string> {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, dice::SumCommand>) return dice::roll_sum_command(command, draws);
        else if constexpr (std::is_same_v<Command, dice::BarabaraCommand>) return dice::roll_barabara_command(command, draws);
        else if constexpr (std::is_same_v<Command, dice::TallyCommand>) return dice::roll_tally_command(command, draws);
        else if constexpr (std::is_same_v<Command, dice::RerollCommand>) return dice::roll_reroll_command(command, draws);
        else if constexpr (std::is_same_v<Command, dice::UpperCommand>) return dice::roll_upper_command(command, draws);
        else if constexpr (std::is_same_v<Command, dice::ChoiceCommand>) return dice::roll_choice_command(command, draws);
        else if constexpr (std::is_same_v<Command, D66Command>) return roll_d66(command, draws);
        else if constexpr (std::is_same_v<Command, RepeatCommand>) return roll_repeat(command, draws);
        else
          return Rolled{"c" + command.shown + " ＞ " + std::to_string(command.value),
                        support::JsonObjectBuilder().add("command", "c" + command.shown).add("total", command.value).take()};
      },
      reading.command);
}

std::string unknown_system(std::string_view system_id) {
  // Cuts by scalars rather than bytes, so a long id cannot swell the message and a multi-byte
  // character is not split.
  return "ダイスの方式「" + std::string(support::utf8_first_scalars(system_id, max_system_name_scalars)) +
         "」には対応していません";
}

}  // namespace

namespace {

Result<DiceCommand, std::string> read_default_command(std::string_view command) {
  Reading reading = read_command(command);
  if (!reading) return std::unexpected(std::move(reading).error().reason);
  // Taken before the reading is moved into the shared pointer on the next line.
  const bool secret = reading->secret();
  return DiceCommand{secret, std::make_shared<const DiceReading>(*std::move(reading))};
}

// The last command read on this thread and what it read as. A roll's line is read when it is
// posted (is it secret?) and its job's command, the same text, again when the dice service rolls
// it; a reading is never changed once made, so the second read hands out the first.
struct LastReading {
  std::string command;
  // Empty until something has been read. Refusals are kept as well as readings, so repeating a bad
  // command does not parse it again.
  std::optional<Result<DiceCommand, std::string>> read;
};

}  // namespace

Result<DiceCommand, std::string> read_dice_command(std::string_view system_id, std::string_view command) {
  if (system_id != default_dice_system) return std::unexpected(unknown_system(system_id));
  // Checked before the kept reading is touched, so the stored text stays within the limit. It also
  // bounds how deep repeats can recurse, as each level uses up part of the text.
  if (command.size() > max_command_bytes) return std::unexpected(std::string("コマンドが長すぎます（256バイトまで）"));
  thread_local LastReading last;
  if (!last.read || last.command != command) {
    // Cleared before the text is replaced: if the assignment or the reading throws, no old result
    // is left paired with the new text.
    last.read.reset();
    last.command.assign(command);
    last.read.emplace(read_default_command(command));
  }
  return *last.read;
}

Result<DiceRoll, std::string> roll_dice_command(const DiceCommand& command, support::RandomSource& random) {
  // A default-made DiceCommand has no reading, so it is answered with an error here instead of
  // being dereferenced.
  if (!command.reading) return std::unexpected(dice::unreadable());
  dice::DiceDraws draws(random);
  DiceRoll rolled = TRY(roll_reading(*command.reading, draws));
  // Added to the outermost result only, so a repeat carries its comment once and not in each roll;
  // an empty comment adds no member.
  if (const std::string& comment = command.reading->comment(); !comment.empty()) rolled.result["comment"] = comment;
  return rolled;
}

}  // namespace vornakel::domain
