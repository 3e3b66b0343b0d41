/*
 * Reads dice commands whose faces are listed or counted one by one, and rolls them into result
 * text and JSON. A reader opens the command word, parses it into arithmetic nodes, evaluates those
 * to plain numbers and writes them back as the expression shown in the result. The matching roller
 * takes that command, so it parses nothing and relies on the reader's checks, above all on the
 * check that rerolling can stop. Faces come from the DiceDraws passed in, and the error of a
 * refused draw ends the roll at once, with no partial result.
 */
#include "domain/chat/dice/pool_dice.hpp"

#include <algorithm>
#include <deque>

#include "support/json_object_builder.hpp"

namespace vornakel::domain::dice {

namespace {

using ArithmeticResult = Result<std::int64_t, Refusal>;

// Dereferences the node, so callers test it for null first. A fault in the arithmetic becomes
// cannot_roll: the text was understood as a command, but its numbers do not work.
ArithmeticResult value_of(const ArithmeticNode& node) {
  auto value = evaluate(*node);
  if (!value) return std::unexpected(cannot_roll(fault_reason(value.error())));
  return *value;
}

// Shorthand for the grammar's refusal, which lets the caller try the text as another kind of
// command.
std::unexpected<Refusal> not_this() { return std::unexpected(not_a_command()); }

// term letter term ("+" term letter term)*, the terms within our limits. The letter stands
// after each count; `stop_before_modifier` leaves a "+" that starts no further dice term unread.
Result<std::vector<PoolTerm>, Refusal> read_pool_terms(TokenReader& tokens, char letter, bool stop_before_modifier) {
  // The terms are kept as nodes until the whole chain is read, so a chain with broken grammar is
  // refused as no command before an arithmetic fault in one of its counts can be reported.
  std::vector<std::pair<ArithmeticNode, ArithmeticNode>> written;
  for (;;) {
    ArithmeticNode times = read_arithmetic_term(tokens);
    // With stop_before_modifier off, this is where "2B6+1" fails: after the "+" a count is read,
    // but no letter follows it.
    if (!times || !tokens.accept(letter)) return not_this();
    ArithmeticNode sides = read_arithmetic_term(tokens);
    if (!sides) return not_this();
    written.emplace_back(std::move(times), std::move(sides));
    if (!tokens.at('+')) break;
    // The position of the "+" itself, so that the look-ahead below can return either to it or just
    // past it.
    const std::size_t before = tokens.position();
    tokens.take();
    if (stop_before_modifier) {
      // The look-ahead reads a count and checks for the letter, and its node is thrown away. In
      // "3U6+1U4" the "U" follows the 1, so reading resumes after the "+" and the loop parses 1U4
      // properly. In "3U6+2" no letter follows, so the "+" is put back for the caller to read as a
      // modifier.
      const bool dice_follow = read_arithmetic_term(tokens) && tokens.at(letter);
      tokens.go_back_to(dice_follow ? before + 1 : before);
      if (!dice_follow) break;
    }
  }
  std::vector<PoolTerm> terms;
  for (const auto& [times, sides] : written) {
    // Count before sides, so when both are faulty the refusal speaks of the count.
    PoolTerm term{TRY(value_of(times)), TRY(value_of(sides))};
    if (auto refusal = dice_term_refusal(term.times, term.sides)) return std::unexpected(cannot_roll(*refusal));
    terms.push_back(term);
  }
  return terms;
}

// comparison sum, when a comparison stands at the reading position.
Result<std::optional<std::pair<Comparison, ArithmeticNode>>, Refusal> read_target(TokenReader& tokens) {
  // No comparison is a valid outcome, told apart from a refusal by the empty optional inside a
  // successful result.
  if (tokens.peek().kind != Token::Kind::comparison) return std::nullopt;
  // A token of the comparison kind may still hold no Comparison, and is then refused as
  // unreadable.
  const std::optional<Comparison> op = tokens.take().comparison;
  if (!op) return not_this();
  ArithmeticNode target = read_arithmetic(tokens);
  if (!target) return not_this();
  // The target goes back unevaluated. The callers first check that the word ends here, so trailing
  // characters make it no command rather than a command with a bad number.
  return std::pair{*op, std::move(target)};
}

// Writes the evaluated numbers, not the typed ones: terms {2,6} and {4,10} with "B" give
// "2B6+4B10".
std::string terms_text(const std::vector<PoolTerm>& terms, std::string_view letter) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i)
    out.append(i > 0 ? "+" : "")
        .append(std::to_string(terms[i].times))
        .append(letter)
        .append(std::to_string(terms[i].sides));
  return out;
}

// Empty without a comparison, so it can be appended to an expression unconditionally.
std::string target_text(const std::optional<Comparison>& op, std::int64_t target) {
  return op ? std::string(comparison_text(*op)) + std::to_string(target) : std::string();
}

// "+11", "-3", nothing for 0.
std::string modifier_text(std::int64_t modifier) {
  if (modifier == 0) return {};
  // A negative number brings its own sign from to_string, so a sign is added for positive ones
  // alone.
  return (modifier > 0 ? "+" : "") + std::to_string(modifier);
}

// The face stands on the left of the comparison: with greater_equal and 4, the faces 6,2,4 count
// as 2.
std::int64_t count_meeting(const std::vector<std::int64_t>& faces, Comparison op, std::int64_t target) {
  return std::count_if(faces.begin(), faces.end(), [&](std::int64_t face) { return compare(face, op, target); });
}

// Whether a reroll condition can end for dice of `sides` sides.
bool reroll_condition_ends(Comparison op, std::int64_t threshold, std::int64_t sides) {
  // In the ordered comparisons some face from 1 to `sides` must fail the condition, or each reroll
  // would cause another one.
  switch (op) {
    // On a six-sided die "<=5" stops at a 6, while "<=6" is met by every face.
    case Comparison::less_equal: return threshold < sides;
    case Comparison::less: return threshold <= sides;
    // The lowest face has to fall short: ">=2" stops at a 1, ">=1" does not stop.
    case Comparison::greater_equal: return threshold > 1;
    case Comparison::greater: return threshold >= 1;
    // One face alone stops the rerolling, the threshold itself, so the die must have it.
    case Comparison::not_equal: return threshold >= 1 && threshold <= sides;
    case Comparison::equal: return true;
  }
  return false;
}

// The tokens of the command word, past the secret mark.
struct Opening {
  // Kept whole because the text after the word becomes the command's comment, and a reroll refusal
  // quotes the word as typed.
  CommandWord word;
  TokenReader tokens;
  bool secret = false;
};

// Consumes a leading "S", so the readers start at the first count whether the roll is secret or
// not.
Opening open_command(std::string_view command) {
  const CommandWord word = first_command_word(command);
  Opening opening{word, TokenReader(tokenize_command_word(word.word))};
  opening.secret = opening.tokens.accept('S');
  return opening;
}

}  // namespace

// Terms first, then an optional target, then the end of the word. A "+" after a term has to start
// another dice term, since this form has no modifier.
Result<BarabaraCommand, Refusal> read_barabara_command(std::string_view command) {
  Opening opening = open_command(command);
  TokenReader& tokens = opening.tokens;
  BarabaraCommand read;
  read.secret = opening.secret;
  read.terms = TRY(read_pool_terms(tokens, 'B', false));
  const auto target = TRY(read_target(tokens));
  if (!tokens.at_end()) return not_this();
  if (target) {
    read.comparison = target->first;
    read.target = TRY(value_of(target->second));
  }
  // Built from evaluated numbers: "(1*2)B(2+4)>=3" is shown as "2B6>=3".
  read.expression = terms_text(read.terms, "B") + target_text(read.comparison, read.target);
  read.comment = std::string(strip_command_text(opening.word.rest));
  return read;
}

// Works out two conditions: which faces are rolled again and which count as successes. Either may
// be left partly unwritten and then borrows from the other, or from a default, before the check
// that rerolling ends.
Result<RerollCommand, Refusal> read_reroll_command(std::string_view command) {
  Opening opening = open_command(command);
  TokenReader& tokens = opening.tokens;
  RerollCommand read;
  read.secret = opening.secret;
  read.terms = TRY(read_pool_terms(tokens, 'R', false));
  // The reroll condition, in brackets before the target or after an "@" at the end.
  std::optional<Comparison> reroll_op;
  ArithmeticNode threshold;
  // Remembered because the bracket and the "@" are alternatives. After a bracket an "@" is left
  // unread, and the end-of-word check then refuses the command.
  const bool bracket = tokens.accept('[');
  if (bracket) {
    if (tokens.peek().kind == Token::Kind::comparison) {
      reroll_op = tokens.take().comparison;
      if (!reroll_op) return not_this();
    }
    threshold = read_arithmetic(tokens);
    if (!threshold || !tokens.accept(']')) return not_this();
  }
  const auto target = TRY(read_target(tokens));
  if (!bracket && tokens.accept('@')) {
    if (tokens.peek().kind == Token::Kind::comparison) {
      reroll_op = tokens.take().comparison;
      if (!reroll_op) return not_this();
    }
    threshold = read_arithmetic(tokens);
    if (!threshold) return not_this();
  }
  if (!tokens.at_end()) return not_this();

  if (target) {
    read.comparison = target->first;
    read.target = TRY(value_of(target->second));
  }
  // The operator falls back in steps: the one written with the threshold, then the target's, then
  // greater_equal. So "3R6[6]>=4" rerolls on >=6.
  read.reroll = reroll_op.value_or(read.comparison.value_or(Comparison::greater_equal));
  std::optional<std::int64_t> limit;
  // Without a written threshold the target serves as one: "2R6>=5" rerolls each 5 and 6. With
  // neither, as in "2R6", the limit stays empty and the command is refused below.
  if (threshold) limit = TRY(value_of(threshold));
  else if (read.comparison) limit = read.target;
  // Each term must be able to stop, since they share one condition. "1R4+1R10[<=5]" is refused
  // because a four-sided die meets <=5 with every face, though the ten-sided one could stop.
  const bool ends = limit && std::all_of(read.terms.begin(), read.terms.end(), [&](const PoolTerm& term) {
                      return reroll_condition_ends(read.reroll, *limit, term.sides);
                    });
  // Quotes the typed word because the normalised expression is built further down, from a
  // threshold that may be absent here.
  if (!ends)
    return std::unexpected(cannot_roll(std::string(opening.word.word) +
                                       " ＞ 条件が間違っています。2R6>=5 あるいは 2R6[5] のように振り足し目標値を指定してください。"));
  read.threshold = *limit;
  // The operator is left out when it equals the target's. "3R6[6]>=4" is shown unchanged, while
  // "3R6[6]" has no target and becomes "3R6[>=6]".
  const std::string reroll_shown = read.comparison == read.reroll ? "" : std::string(comparison_text(read.reroll));
  read.expression = terms_text(read.terms, "R") + "[" + reroll_shown + std::to_string(read.threshold) + "]" +
                    target_text(read.comparison, read.target);
  read.comment = std::string(strip_command_text(opening.word.rest));
  return read;
}

// The order is terms, bracketed threshold, modifiers, target, then "@" threshold if there was no
// bracket. The arithmetic outside the dice terms waits until the whole word has been accepted.
Result<UpperCommand, Refusal> read_upper_command(std::string_view command) {
  Opening opening = open_command(command);
  TokenReader& tokens = opening.tokens;
  UpperCommand read;
  read.secret = opening.secret;
  // True leaves a "+" that starts no dice term unread, for the modifier loop below.
  read.terms = TRY(read_pool_terms(tokens, 'U', true));
  ArithmeticNode threshold;
  const bool bracket = tokens.accept('[');
  if (bracket) {
    threshold = read_arithmetic(tokens);
    if (!threshold || !tokens.accept(']')) return not_this();
  }
  std::vector<std::pair<bool, ArithmeticNode>> modifiers;
  while (tokens.at('+') || tokens.at('-')) {
    const bool minus = tokens.take().symbol == '-';
    // A product at a time, so "+" and "-" return to this loop and each part keeps its own sign.
    ArithmeticNode part = read_arithmetic_product(tokens);
    if (!part) return not_this();
    modifiers.emplace_back(minus, std::move(part));
  }
  const auto target = TRY(read_target(tokens));
  if (!bracket && tokens.accept('@')) {
    threshold = read_arithmetic(tokens);
    if (!threshold) return not_this();
  }
  if (!tokens.at_end()) return not_this();

  if (threshold) read.threshold = TRY(value_of(threshold));
  // Adds the parts from left to right starting at 0, with overflow checked at each step: "-3+1"
  // goes to -3, then -2.
  for (const auto& [minus, part] : modifiers) {
    const std::int64_t value = TRY(value_of(part));
    auto sum = minus ? checked_subtract(read.modifier, value) : checked_add(read.modifier, value);
    if (!sum) return std::unexpected(cannot_roll(fault_reason(sum.error())));
    read.modifier = *sum;
  }
  if (target) {
    read.comparison = target->first;
    read.target = TRY(value_of(target->second));
  }
  read.expression = terms_text(read.terms, "U") + "[" + std::to_string(read.threshold) + "]" +
                    modifier_text(read.modifier) + target_text(read.comparison, read.target);
  // A threshold of 1 or less is met by every face, so a die would be rolled without end. An
  // unwritten threshold is still 0 and is caught here as well. The check comes after the
  // expression because the message quotes it.
  if (read.threshold <= 1) return std::unexpected(cannot_roll("(" + read.expression + ") ＞ 無限ロールの条件がまちがっています"));
  read.comment = std::string(strip_command_text(opening.word.rest));
  return read;
}

// Takes a single term, with no "+" chain and no target. Both letters after the count matter: "TZ"
// also lists faces that did not come up, "TY" leaves them out.
Result<TallyCommand, Refusal> read_tally_command(std::string_view command) {
  Opening opening = open_command(command);
  TokenReader& tokens = opening.tokens;
  TallyCommand read;
  read.secret = opening.secret;
  ArithmeticNode times = read_arithmetic_term(tokens);
  if (!times || !tokens.accept('T')) return not_this();
  if (tokens.accept('Z')) read.show_zeros = true;
  else if (!tokens.accept('Y')) return not_this();
  ArithmeticNode sides = read_arithmetic_term(tokens);
  if (!sides || !tokens.at_end()) return not_this();
  read.term = PoolTerm{TRY(value_of(times)), TRY(value_of(sides))};
  // Zero or negative numbers make the text no command at all, unlike the two limits below, which
  // refuse a recognised one.
  if (read.term.times <= 0 || read.term.sides <= 0) return not_this();
  read.expression = std::to_string(read.term.times) + (read.show_zeros ? "TZ" : "TY") + std::to_string(read.term.sides);
  // Tighter than the general limit on sides, and it bounds the table of counts that
  // roll_tally_command allocates.
  if (read.term.sides > 20) return std::unexpected(cannot_roll("(" + read.expression + ") ＞ 面数は1以上、20以下としてください"));
  if (auto refusal = dice_term_refusal(read.term.times, read.term.sides)) return std::unexpected(cannot_roll(*refusal));
  read.comment = std::string(strip_command_text(opening.word.rest));
  return read;
}

// Faces of all terms go into one list in the order drawn, and the target is applied across that
// list. The JSON has success_count just when there is a target.
Result<Rolled, std::string> roll_barabara_command(const BarabaraCommand& command, DiceDraws& draws) {
  std::vector<std::int64_t> faces;
  for (const PoolTerm& term : command.terms)
    for (std::int64_t i = 0; i < term.times; ++i) faces.push_back(TRY(draws.roll(term.sides)));
  support::JsonObjectBuilder result;
  result.add("command", command.expression).add("dice", number_list(faces));
  std::string text = "(" + command.expression + ") ＞ " + joined(faces);
  if (command.comparison) {
    const std::int64_t successes = count_meeting(faces, *command.comparison, command.target);
    text += " ＞ 成功数" + std::to_string(successes);
    result.add("success_count", successes);
  }
  return Rolled{std::move(text), std::move(result).take()};
}

// Rolls in groups through a queue. For "3R6[6]>=4", draws of 6,2,4 contain one 6, so one more die
// is queued; if it gives 3, the text shows "6,2,4 + 3" with 2 successes, the 6 and the 4.
Result<Rolled, std::string> roll_reroll_command(const RerollCommand& command, DiceDraws& draws) {
  std::deque<PoolTerm> waiting(command.terms.begin(), command.terms.end());
  std::vector<std::vector<std::int64_t>> groups;
  std::vector<std::int64_t> faces;
  while (!waiting.empty()) {
    const PoolTerm term = waiting.front();
    waiting.pop_front();
    std::vector<std::int64_t>& group = groups.emplace_back();
    for (std::int64_t i = 0; i < term.times; ++i) group.push_back(TRY(draws.roll(term.sides)));
    // Rerolled dice stay in the list, so a face that caused a reroll can still count as a success.
    faces.insert(faces.end(), group.begin(), group.end());
    // Queued at the back, so the first groups of all terms come before any reroll. The queue
    // empties once a group holds no face that meets the condition.
    if (const std::int64_t again = count_meeting(group, command.reroll, command.threshold); again > 0)
      waiting.push_back(PoolTerm{again, term.sides});
  }
  std::string shown;
  for (std::size_t i = 0; i < groups.size(); ++i) shown.append(i > 0 ? " + " : "").append(joined(groups[i]));
  // Without a target the count is reported as 0 rather than left out.
  const std::int64_t successes = command.comparison ? count_meeting(faces, *command.comparison, command.target) : 0;
  return Rolled{"(" + command.expression + ") ＞ " + shown + " ＞ 成功数" + std::to_string(successes),
                support::JsonObjectBuilder()
                    .add("command", command.expression)
                    .add("dice", number_list(faces))
                    .add("success_count", successes)
                    .take()};
}

// Each starting die grows into a chain with its own sum. For "2U6[6]+1", draws of 6,2,4 give the
// sums 8 and 4, shown as "8[6,2],4+1", with highest 9 and total 13.
Result<Rolled, std::string> roll_upper_command(const UpperCommand& command, DiceDraws& draws) {
  std::vector<std::int64_t> faces, sums;
  std::string shown;
  for (const PoolTerm& term : command.terms)
    for (std::int64_t i = 0; i < term.times; ++i) {
      std::vector<std::int64_t> chain;
      // The die is rolled before the test, so a chain has at least one face and ends with the
      // first one below the threshold.
      do chain.push_back(TRY(draws.roll(term.sides)));
      while (chain.back() >= command.threshold);
      std::int64_t sum = 0;
      for (const std::int64_t face : chain) sum += face;  // at most 100 faces of at most 1000
      faces.insert(faces.end(), chain.begin(), chain.end());
      sums.push_back(sum);
      // The sum has just been added, so a size above 1 means an earlier die is already in the
      // text. A chain of one face is shown without brackets.
      shown.append(sums.size() > 1 ? "," : "")
          .append(chain.size() == 1 ? std::to_string(sum) : std::to_string(sum) + "[" + joined(chain) + "]");
    }
  shown += modifier_text(command.modifier);
  std::string text = "(" + command.expression + ") ＞ " + shown;
  support::JsonObjectBuilder result;
  result.add("command", command.expression).add("dice", number_list(faces));
  const auto with_modifier = [&](std::int64_t sum) -> Result<std::int64_t, std::string> {
    auto value = checked_add(sum, command.modifier);
    if (!value) return std::unexpected(fault_reason(value.error()));
    return *value;
  };
  // With a target, the modifier is added to every die's sum before the comparison. Sums 8 and 4
  // with +1 against >=6 become 9 and 5, one success.
  if (command.comparison) {
    std::int64_t successes = 0;
    for (const std::int64_t sum : sums)
      if (compare(TRY(with_modifier(sum)), *command.comparison, command.target)) ++successes;
    text += " ＞ 成功数" + std::to_string(successes);
    return Rolled{std::move(text), std::move(result).add("success_count", successes).take()};
  }
  std::int64_t total = 0, highest = 0;
  for (const std::int64_t sum : sums) total += sum;
  // The modifier goes once onto the total and once onto the highest sum, not once per die.
  total = TRY(with_modifier(total));
  highest = TRY(with_modifier(*std::max_element(sums.begin(), sums.end())));
  text += " ＞ " + std::to_string(highest) + "/" + std::to_string(total) + "(最大/合計)";
  return Rolled{std::move(text), std::move(result).add("max", highest).add("total", total).take()};
}

Result<Rolled, std::string> roll_tally_command(const TallyCommand& command, DiceDraws& draws) {
  std::vector<std::int64_t> faces;
  // One slot per face, with face n at index n - 1.
  std::vector<std::int64_t> counts(static_cast<std::size_t>(command.term.sides), 0);
  for (std::int64_t i = 0; i < command.term.times; ++i) {
    faces.push_back(TRY(draws.roll(command.term.sides)));
    ++counts[static_cast<std::size_t>(faces.back() - 1)];
  }
  std::string tally;
  for (std::size_t face = 0; face < counts.size(); ++face) {
    if (counts[face] == 0 && !command.show_zeros) continue;
    tally.append(tally.empty() ? "" : ", ").append("[" + std::to_string(face + 1) + "]×" + std::to_string(counts[face]));
  }
  // The JSON counts cover every face, zeros included, even when the text leaves them out.
  return Rolled{"(" + command.expression + ") ＞ " + joined(faces) + " ＞ " + tally,
                support::JsonObjectBuilder()
                    .add("command", command.expression)
                    .add("counts", number_list(counts))
                    .add("dice", number_list(faces))
                    .take()};
}

}  // namespace vornakel::domain::dice
