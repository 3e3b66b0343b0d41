/*
 * Reads commands that add dice up, such as "2D6+1>=8", and rolls them. SumReader parses the word
 * into a tree of SumNode, resolve_dice stores the numbers of each dice term in the tree, and
 * expression_of writes it back as text. The tree travels in the command to roll_sum_command, where
 * roll_sum walks it and computes the value and its display text together. resolve_dice has to run
 * before the expression or a roll, because both read the stored numbers and not the nodes they
 * came from.
 */
#include "domain/chat/dice/sum_dice.hpp"

#include <algorithm>
#include <numeric>
#include <span>
#include <string_view>
#include <vector>

#include "support/json_object_builder.hpp"

namespace vornakel::domain::dice {

// Which sorted faces count towards a term's total. MAX and MIN are read as keep_highest and
// keep_lowest with one die.
enum class Filter { none, keep_highest, keep_lowest, drop_highest, drop_lowest };

// One node of the parsed sum. Which fields matter depends on `kind`: operators use left and right,
// a sign or parenthesis uses left, and a dice term uses the group below.
struct SumNode {
  enum class Kind { number, negate, add, subtract, multiply, divide, parenthesis, dice };
  Kind kind = Kind::number;
  // May be empty even on a number node, when the token carried no value; constant_value reports
  // that as out of range.
  std::optional<std::int64_t> number;
  Rounding rounding = Rounding::plain;
  std::shared_ptr<SumNode> left, right;  // the operand of a sign or parenthesis is `left`
  // A dice term: what was written for its count, sides (null: six) and kept dice, and their values.
  std::shared_ptr<SumNode> times_node, sides_node, keep_node;
  Filter filter = Filter::none;
  // Zero until resolve_dice fills them in from the nodes above.
  std::int64_t times = 0, sides = 0, keep = 0;
  // True when dice occur in this node or below it. make() derives it from the operands, so checks
  // need not walk the tree.
  bool holds_dice = false;
};

namespace {

using Node = std::shared_ptr<SumNode>;

constexpr std::int64_t implicit_sides = 6;
// Matters twice: without a count the parser rejects it, and with one roll_sum_die rolls it as two
// dice.
constexpr std::int64_t d66_sides = 66;

std::string no_dice() { return "ダイスを含まないコマンドは振れません"; }
std::string dice_in_target() { return "目標値にはダイスを使えません"; }
std::string dice_in_count() { return "ダイスの数や面の数にはダイスを使えません"; }

// holds_dice is worked out before the operands are moved, since a moved-from pointer is null.
Node make(SumNode::Kind kind, Node left = nullptr, Node right = nullptr) {
  auto node = std::make_shared<SumNode>();
  node->kind = kind;
  node->holds_dice = (left && left->holds_dice) || (right && right->holds_dice);
  node->left = std::move(left);
  node->right = std::move(right);
  return node;
}

bool holds_dice(const Node& node) { return node && node->holds_dice; }
bool is_number(const Node& node, std::int64_t value) {
  return node && node->kind == SumNode::Kind::number && node->number == value;
}

// Recursive descent over the tokens of the command word. Where the grammar leaves a choice, the
// longer reading is taken, as a parser that shifts before it reduces does.
class SumReader {
 public:
  // Consumes its tokens as it reads, so one reader serves for one word.
  explicit SumReader(std::string_view word) : tokens_(tokenize_command_word(word)) {}

  // Fills `sum` with the tree and returns the rest of the command. The dice checks wait until the
  // whole word has been parsed, so text with leftovers is called unreadable rather than a sum
  // without dice.
  Result<SumCommand, Refusal> read(Node& sum) {
    SumCommand command;
    command.secret = tokens_.accept('S');
    sum = read_sum();
    if (!sum) return refused();
    Node target;
    if (tokens_.peek().kind == Token::Kind::comparison) {
      command.comparison = tokens_.take().comparison;
      if (!command.comparison) return refused();
      // A "?" stands for an open target: the comparison is kept while the target stays empty, and
      // the roll then reports neither success nor failure.
      if (!tokens_.accept('?')) {
        target = read_sum();
        if (!target) return refused();
      }
    }
    if (!tokens_.at_end()) return refused();
    if (!sum->holds_dice) return std::unexpected(not_a_command(no_dice()));
    if (holds_dice(target)) return std::unexpected(not_a_command(dice_in_target()));
    // A target is a constant, so it is computed once here. Its faults are cannot_roll, while the
    // two refusals above let other readings try the text.
    if (target) command.target = TRY(resolve_constant(*target));
    return command;
  }

  // The values of counts, sides and kept dice, within our limits.
  static Result<void, Refusal> resolve_dice(SumNode& node) {
    // Children first, so every dice term under the operators, signs and parentheses is reached.
    // Count, sides and keep nodes need no visit, as read_dice refuses dice inside them.
    for (SumNode* child : {node.left.get(), node.right.get()})
      if (child) TRY(resolve_dice(*child));
    if (node.kind != SumNode::Kind::dice) return {};
    node.times = TRY(resolve_constant(*node.times_node));
    // "2D" has no sides node and becomes 2D6.
    node.sides = node.sides_node ? TRY(resolve_constant(*node.sides_node)) : implicit_sides;
    if (node.keep_node) node.keep = TRY(resolve_constant(*node.keep_node));
    if (auto refusal = dice_term_refusal(node.times, node.sides)) return std::unexpected(cannot_roll(*refusal));
    // There is no upper check here, because roll_dice_term caps the number at the dice actually
    // rolled.
    if (node.keep < 0) return std::unexpected(cannot_roll("残すダイスや除くダイスの数は0以上にしてください"));
    return {};
  }

 private:
  // Prefers the specific reason recorded during parsing, and otherwise gives the general
  // unreadable message.
  std::unexpected<Refusal> refused() const { return std::unexpected(not_a_command(reason_.empty() ? unreadable() : reason_)); }
  // Keeps the first reason given. The null it returns travels up through the parse methods, which
  // stop on it.
  Node fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return nullptr;
  }

  static Result<std::int64_t, Refusal> resolve_constant(const SumNode& node);

  // Builds to the left, so "9-3-2" is (9-3)-2.
  Node read_sum() {
    Node node = read_product();
    while (node && (tokens_.at('+') || tokens_.at('-'))) {
      bool plus = tokens_.take().symbol == '+';
      Node right = read_product();
      if (!right) return nullptr;
      // Adding a negated value is subtracting it, and the other way round.
      if (right->kind == SumNode::Kind::negate) {
        // "5--2" becomes 5+2 and "5+-2" becomes 5-2. Just a bare negation is folded: in "1+-2*3"
        // the right side is a multiplication, so its sign stays where it is.
        plus = !plus;
        right = right->left;
      }
      node = make(plus ? SumNode::Kind::add : SumNode::Kind::subtract, std::move(node), std::move(right));
    }
    return node;
  }

  Node read_product() {
    Node node = read_signed();
    while (node && (tokens_.at('*') || tokens_.at('/'))) {
      const bool product = tokens_.take().symbol == '*';
      Node right = read_signed();
      if (!right) return nullptr;
      node = make(product ? SumNode::Kind::multiply : SumNode::Kind::divide, std::move(node), std::move(right));
      // The rounding letter belongs to the division just built and is taken before the loop looks
      // for another operator, so each division in a chain can have its own.
      if (!product && tokens_.peek().kind == Token::Kind::symbol)
        if (const std::optional<Rounding> rounding = rounding_of(tokens_.peek().symbol)) {
          node->rounding = *rounding;
          tokens_.take();
        }
    }
    return node;
  }

  // Signs bind tighter than "*" and "/", and they are read recursively: "--2" yields the plain 2,
  // "---2" one negation of it.
  Node read_signed() {
    if (tokens_.accept('+')) return read_signed();
    if (tokens_.accept('-')) {
      Node body = read_signed();
      if (!body) return nullptr;
      // A sign twice over is no sign.
      return body->kind == SumNode::Kind::negate ? body->left : make(SumNode::Kind::negate, std::move(body));
    }
    return read_dice();
  }

  // A count or number of sides starts with a digit or an opening parenthesis.
  bool at_term() const { return tokens_.at('(') || tokens_.at_number(); }
  bool at_filter() const { return tokens_.at('K') || tokens_.at('D') || tokens_.at('M'); }

  // Reads a dice term, or hands back the plain number or parenthesis when no "D" follows it.
  Node read_dice() {
    Node times;
    if (!tokens_.at('D')) {
      times = read_term();
      if (!times || !tokens_.at('D')) return times;
    }
    tokens_.take();
    Node sides;
    // Sides may be missing, as in "2DKH1", where a filter letter follows at once.
    if (at_term()) {
      sides = read_term();
      if (!sides) return nullptr;
    }
    auto dice = std::make_shared<SumNode>();
    dice->kind = SumNode::Kind::dice;
    dice->holds_dice = true;
    // A "D" at this point starts a drop filter, as in "4D6DL1", so it has to be followed by H or
    // L.
    if (at_filter() && !read_filter(*dice)) return nullptr;
    if (!times) {
      // A die without its count names its sides ("DKH" is no command); "D66" is the D66 command,
      // not one die of sixty-six sides.
      if (!sides || is_number(sides, d66_sides)) return fail(unreadable());
      // "D20" is completed to 1D20, and that is how the expression shows it.
      times = make(SumNode::Kind::number);
      times->number = 1;
    }
    // Checked after the filter, so one test covers count, sides and kept dice. "(1D6)D6" ends here
    // with its own reason.
    if (holds_dice(times) || holds_dice(sides) || holds_dice(dice->keep_node)) return fail(dice_in_count());
    dice->times_node = std::move(times);
    dice->sides_node = std::move(sides);
    return dice;
  }

  bool read_filter(SumNode& dice) {
    const char first = tokens_.take().symbol;
    if (first == 'M') {
      // The letters come as separate tokens, so MAX and MIN are spelled out one by one.
      if (tokens_.accept('A') && tokens_.accept('X')) {
        dice.filter = Filter::keep_highest;
      } else if (tokens_.accept('I') && tokens_.accept('N')) {
        dice.filter = Filter::keep_lowest;
      } else {
        return false;
      }
    } else if (tokens_.accept('H')) {
      dice.filter = first == 'K' ? Filter::keep_highest : Filter::drop_highest;
    } else if (tokens_.accept('L')) {
      dice.filter = first == 'K' ? Filter::keep_lowest : Filter::drop_lowest;
    } else {
      return false;
    }
    // A number may follow KH, KL, DH and DL, with 1 as the default. MAX and MIN take none, so the
    // 2 of "4D6MAX2" is left over and the word is refused.
    if (first != 'M' && at_term()) {
      dice.keep_node = read_term();
      if (!dice.keep_node) return false;
    } else {
      dice.keep_node = make(SumNode::Kind::number);
      dice.keep_node->number = 1;
    }
    return true;
  }

  Node read_term() {
    if (tokens_.accept('(')) {
      Node inner = read_sum();
      if (!inner || !tokens_.accept(')')) return nullptr;
      // The parenthesis gets its own node so that expression_of and roll_sum can write it back
      // into their text.
      return make(SumNode::Kind::parenthesis, std::move(inner));
    }
    if (!tokens_.at_number()) return nullptr;
    Node node = make(SumNode::Kind::number);
    node->number = tokens_.take().number;
    return node;
  }

  TokenReader tokens_;
  std::string reason_;
};

// The value of a part without dice, as one number.
Value constant_value(const SumNode& node) {
  switch (node.kind) {
    case SumNode::Kind::number:
      if (!node.number) return std::unexpected(ArithmeticFault::out_of_range);
      return *node.number;
    case SumNode::Kind::negate: return checked_negate(TRY(constant_value(*node.left)));
    case SumNode::Kind::parenthesis: return constant_value(*node.left);
    case SumNode::Kind::dice: return std::unexpected(ArithmeticFault::out_of_range);
    default: break;
  }
  const std::int64_t left = TRY(constant_value(*node.left));
  const std::int64_t right = TRY(constant_value(*node.right));
  switch (node.kind) {
    case SumNode::Kind::add: return checked_add(left, right);
    case SumNode::Kind::subtract: return checked_subtract(left, right);
    case SumNode::Kind::multiply: return checked_multiply(left, right);
    default: return divide(left, right, node.rounding);
  }
}

// Defined after the class because it needs constant_value, which is declared between the two.
Result<std::int64_t, Refusal> SumReader::resolve_constant(const SumNode& node) {
  auto value = constant_value(node);
  if (!value) return std::unexpected(cannot_roll(fault_reason(value.error())));
  return *value;
}

// Sums write rounding up as U where C(...) writes it as C, as the dice-bot does.
std::string_view rounding_suffix(Rounding rounding) {
  switch (rounding) {
    case Rounding::plain: return "";
    case Rounding::down: return "F";
    case Rounding::up: return "U";
    case Rounding::nearest: return "R";
  }
  return "";
}

std::string_view filter_name(Filter filter) {
  switch (filter) {
    case Filter::none: return "";
    case Filter::keep_highest: return "KH";
    case Filter::keep_lowest: return "KL";
    case Filter::drop_highest: return "DH";
    case Filter::drop_lowest: return "DL";
  }
  return "";
}

// Expects one of the four binary kinds, since anything else comes out as "/".
std::string_view operator_text(SumNode::Kind kind) {
  switch (kind) {
    case SumNode::Kind::add: return "+";
    case SumNode::Kind::subtract: return "-";
    case SumNode::Kind::multiply: return "*";
    default: return "/";
  }
}

// The command as the result text writes it: counts and sides as numbers.
std::string expression_of(const SumNode& node) {
  switch (node.kind) {
    case SumNode::Kind::number: return std::to_string(node.number.value_or(0));
    case SumNode::Kind::negate: return "-" + expression_of(*node.left);
    case SumNode::Kind::parenthesis: return "(" + expression_of(*node.left) + ")";
    case SumNode::Kind::dice: {
      std::string out = std::to_string(node.times) + "D" + std::to_string(node.sides);
      // The number is written out even when it was implied, so "4D6KH" and "4D6MAX" both show as
      // "4D6KH1".
      if (node.filter != Filter::none) out.append(filter_name(node.filter)).append(std::to_string(node.keep));
      return out;
    }
    default:
      return expression_of(*node.left) + std::string(operator_text(node.kind)) + expression_of(*node.right) +
             std::string(node.kind == SumNode::Kind::divide ? rounding_suffix(node.rounding) : "");
  }
}

struct Evaluated {
  std::int64_t value = 0;
  std::string shown;  // the sum with each dice term as its total and faces: "8[3,5]+1"
};

// One die of a sum; a die of sixty-six sides is two six-sided dice read as tens and units.
Result<std::int64_t, std::string> roll_sum_die(DiceDraws& draws, std::int64_t sides) {
  if (sides != d66_sides) return draws.roll(sides);
  // The tens are drawn first, so faces 3 and 5 give 35. Both draws are recorded in DiceDraws,
  // while the term sees one die worth 35.
  const std::int64_t tens = TRY(draws.roll(6));
  return tens * 10 + TRY(draws.roll(6));
}

// "8[3,5]": a dice term's total and its faces.
std::string shown_term(std::int64_t total, std::span<const std::int64_t> faces) {
  std::string shown = std::to_string(total);
  shown.push_back('[');
  append_joined(shown, faces);
  shown.push_back(']');
  return shown;
}

// Rolls all dice of the term, then totals those the filter lets count. Faces left out of the total
// still appear in the brackets.
Result<Evaluated, std::string> roll_dice_term(const SumNode& node, DiceDraws& draws, std::size_t& dice_rolled) {
  std::vector<std::int64_t> faces;
  faces.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(node.times, 0, max_dice)));
  for (std::int64_t i = 0; i < node.times; ++i) faces.push_back(TRY(roll_sum_die(draws, node.sides)));
  dice_rolled += faces.size();
  if (node.filter == Filter::none) {
    const std::int64_t total = std::accumulate(faces.begin(), faces.end(), std::int64_t{0});
    return Evaluated{total, shown_term(total, faces)};
  }
  // Ascending order puts the lowest faces in front for the index tests below. A filtered term is
  // therefore shown sorted, an unfiltered one as drawn.
  std::sort(faces.begin(), faces.end());
  const std::size_t count = faces.size();
  // The cap keeps count - keep from wrapping around in unsigned arithmetic when more dice are
  // named than were rolled.
  const std::size_t keep = static_cast<std::size_t>(std::min<std::int64_t>(node.keep, static_cast<std::int64_t>(count)));
  std::int64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // For the faces 2,3,5,6, KH3 and DL1 both count indexes 1 to 3, total 14. DH1 counts indexes 0
    // to 2, total 10, and KL1 just the 2.
    const bool high = i >= count - keep, low = i < keep;
    const bool counted = node.filter == Filter::keep_highest   ? high
                         : node.filter == Filter::keep_lowest  ? low
                         : node.filter == Filter::drop_highest ? i < count - keep
                                                               : i >= keep;
    if (counted) total += faces[i];
  }
  return Evaluated{total, shown_term(total, faces)};
}

Result<Evaluated, std::string> roll_sum(const SumNode& node, DiceDraws& draws, std::size_t& dice_rolled) {
  const auto checked = [](Value value) -> Result<std::int64_t, std::string> {
    if (!value) return std::unexpected(fault_reason(value.error()));
    return *value;
  };
  switch (node.kind) {
    // The check stands first on purpose: braces evaluate left to right, so an empty number returns
    // its fault before *node.number is read.
    case SumNode::Kind::number: return Evaluated{TRY(checked(constant_value(node))), std::to_string(*node.number)};
    case SumNode::Kind::dice: return roll_dice_term(node, draws, dice_rolled);
    case SumNode::Kind::negate: {
      Evaluated body = TRY(roll_sum(*node.left, draws, dice_rolled));
      return Evaluated{TRY(checked(checked_negate(body.value))), "-" + body.shown};
    }
    case SumNode::Kind::parenthesis: {
      Evaluated inner = TRY(roll_sum(*node.left, draws, dice_rolled));
      return Evaluated{inner.value, "(" + inner.shown + ")"};
    }
    default: break;
  }
  // The left side is fully rolled before the right, so dice are drawn in the order they are
  // written.
  const Evaluated left = TRY(roll_sum(*node.left, draws, dice_rolled));
  const Evaluated right = TRY(roll_sum(*node.right, draws, dice_rolled));
  Value value = node.kind == SumNode::Kind::add        ? checked_add(left.value, right.value)
                : node.kind == SumNode::Kind::subtract ? checked_subtract(left.value, right.value)
                : node.kind == SumNode::Kind::multiply ? checked_multiply(left.value, right.value)
                                                       : divide(left.value, right.value, node.rounding);
  return Evaluated{TRY(checked(value)), left.shown + std::string(operator_text(node.kind)) + right.shown +
                                            std::string(node.kind == SumNode::Kind::divide ? rounding_suffix(node.rounding) : "")};
}

}  // namespace

// Parses, resolves, then writes the expression, in that order. Each TRY leaves early, so the tree
// is non-null and its dice have their numbers by the time expression_of reads it.
Result<SumCommand, Refusal> read_sum_command(std::string_view command) {
  const CommandWord word = first_command_word(command);
  Node sum;
  SumCommand read = TRY(SumReader(word.word).read(sum));
  TRY(SumReader::resolve_dice(*sum));
  read.expression = expression_of(*sum);
  if (read.comparison)
    read.expression.append(comparison_text(*read.comparison)).append(read.target ? std::to_string(*read.target) : "?");
  read.sum = std::move(sum);
  read.comment = std::string(strip_command_text(word.rest));
  return read;
}

Result<Rolled, std::string> roll_sum_command(const SumCommand& command, DiceDraws& draws) {
  // The draws may already hold faces from before this call, and the JSON should list those of this
  // roll alone.
  const std::size_t first_face = draws.faces().size();
  std::size_t dice_rolled = 0;
  const Evaluated sum = TRY(roll_sum(*command.sum, draws, dice_rolled));
  Rolled rolled;
  constexpr std::string_view step = " ＞ ";
  const std::string total = std::to_string(sum.value);
  // The text's parts, in order, written into one string made large enough for them at once.
  std::string& text = rolled.text;
  text.reserve(command.expression.size() + sum.shown.size() + total.size() + 3 * step.size() + 12);
  text.append("(").append(command.expression).append(")");
  // A single plain die needs no faces beside its total.
  if (dice_rolled > 1 || command.sum->kind != SumNode::Kind::dice || command.sum->filter != Filter::none)
    text.append(step).append(sum.shown);
  text.append(step).append(total);
  // Taken after the roll, because drawing can move the vector's storage. These are the single
  // draws in drawn order, so a 35 from a 66-sided die is listed as 3 and 5.
  const std::span<const std::int64_t> faces = std::span(draws.faces()).subspan(first_face);
  support::JsonObjectBuilder result;
  result.add("command", command.expression).add("dice", number_list(faces));
  // Both are needed, so a "?" target adds no verdict to the text and no success field to the JSON.
  if (command.comparison && command.target) {
    const bool success = compare(sum.value, *command.comparison, *command.target);
    text.append(success ? " ＞ 成功" : " ＞ 失敗");
    result.add("success", success);
  }
  rolled.result = std::move(result).add("total", sum.value).take();
  return rolled;
}

}  // namespace vornakel::domain::dice
