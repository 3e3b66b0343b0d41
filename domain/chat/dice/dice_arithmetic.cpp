/*
 * Parses arithmetic by recursive descent into a tree of shared nodes, which can then be computed
 * or written back as text. Sums call products, products call signed terms, and a parenthesis goes
 * back to sums, which gives the usual precedence. A reader that fails returns null and leaves the
 * tokens it took as taken, so a caller that wants another reading must keep the position first.
 * Range and division faults come up when the tree is evaluated, not while it is parsed.
 */
#include "domain/chat/dice/dice_arithmetic.hpp"

#include <limits>

namespace vornakel::domain::dice {

namespace {

// The one value whose negation does not fit the type.
constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();

ArithmeticNode make(Arithmetic::Kind kind, ArithmeticNode left, ArithmeticNode right = nullptr,
                    Rounding rounding = Rounding::plain) {
  auto node = std::make_shared<Arithmetic>();
  node->kind = kind;
  node->left = std::move(left);
  node->right = std::move(right);
  node->rounding = rounding;
  return node;
}

// A plus sign leaves no node, so "+3" is written back as "3", while each minus adds one. Signs
// bind tighter than * and /: "-7/2" divides -7 and gives -4, not the negative of 3.
ArithmeticNode read_signed(TokenReader& tokens) {
  if (tokens.accept('+')) return read_signed(tokens);
  if (tokens.accept('-')) {
    ArithmeticNode body = read_signed(tokens);
    return body ? make(Arithmetic::Kind::negative, std::move(body)) : nullptr;
  }
  return read_arithmetic_term(tokens);
}

std::string_view rounding_letter(Rounding rounding) {
  switch (rounding) {
    case Rounding::plain: return "";
    case Rounding::down: return "F";
    case Rounding::up: return "C";
    case Rounding::nearest: return "R";
  }
  return "";
}

}  // namespace

std::string fault_reason(ArithmeticFault fault) {
  return fault == ArithmeticFault::zero_division ? "0で割ることはできません"
                                                 : "計算結果が扱える範囲（64ビット整数）を超えています";
}

Value checked_add(std::int64_t left, std::int64_t right) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(left, right, &out)) return std::unexpected(ArithmeticFault::out_of_range);
  return out;
}

Value checked_subtract(std::int64_t left, std::int64_t right) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(left, right, &out)) return std::unexpected(ArithmeticFault::out_of_range);
  return out;
}

Value checked_multiply(std::int64_t left, std::int64_t right) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(left, right, &out)) return std::unexpected(ArithmeticFault::out_of_range);
  return out;
}

Value checked_negate(std::int64_t value) {
  if (value == lowest) return std::unexpected(ArithmeticFault::out_of_range);
  return -value;
}

// C++ division cuts toward zero, so each rounding corrects that quotient. For -7/2 it is -3 with
// remainder -1: plain and down give -4, up gives -3, and nearest, a tie here, gives -4.
Value divide(std::int64_t left, std::int64_t right, Rounding rounding) {
  if (right == 0) return std::unexpected(ArithmeticFault::zero_division);
  // This quotient does not fit 64 bits and the division itself would be undefined, so it has to be
  // caught before dividing.
  if (left == lowest && right == -1) return std::unexpected(ArithmeticFault::out_of_range);
  const std::int64_t quotient = left / right;
  const std::int64_t remainder = left % right;
  if (remainder == 0) return quotient;
  // Taken from the operands because the quotient may be 0 and show no sign: -1/2 cuts to 0 but
  // rounds down to -1.
  const bool negative = (left < 0) != (right < 0);
  switch (rounding) {
    case Rounding::plain:
    case Rounding::down: return negative ? quotient - 1 : quotient;
    case Rounding::up: return negative ? quotient : quotient + 1;
    case Rounding::nearest: {
      const std::uint64_t rest = remainder < 0 ? 0 - static_cast<std::uint64_t>(remainder) : static_cast<std::uint64_t>(remainder);
      // Negated as unsigned, since the lowest 64-bit value has no positive counterpart.
      const std::uint64_t divisor = right < 0 ? 0 - static_cast<std::uint64_t>(right) : static_cast<std::uint64_t>(right);
      // Compares the distances to the two neighbouring integers: 7/3 has 1 against 2 and stays at
      // 2, 8/3 has 2 against 1 and goes to 3. A tie moves away from zero.
      if (rest < divisor - rest) return quotient;
      return negative ? quotient - 1 : quotient + 1;
    }
  }
  return quotient;
}

// Upper case is enough, as the tokenizer has already raised the letters.
std::optional<Rounding> rounding_of(char letter) {
  switch (letter) {
    case 'F': return Rounding::down;
    case 'C':
    case 'U': return Rounding::up;
    case 'R': return Rounding::nearest;
    default: return std::nullopt;
  }
}

// The loop groups from the left, so "8-3-2" is 3. It stops at the first token it cannot use
// without failing, and the caller has to look at what remains; an operator with nothing after it,
// as in "1+", gives null.
ArithmeticNode read_arithmetic(TokenReader& tokens) {
  ArithmeticNode node = read_arithmetic_product(tokens);
  while (node && (tokens.at('+') || tokens.at('-'))) {
    const Arithmetic::Kind kind = tokens.take().symbol == '+' ? Arithmetic::Kind::add : Arithmetic::Kind::subtract;
    ArithmeticNode right = read_arithmetic_product(tokens);
    node = right ? make(kind, std::move(node), std::move(right)) : nullptr;
  }
  return node;
}

ArithmeticNode read_arithmetic_product(TokenReader& tokens) {
  ArithmeticNode node = read_signed(tokens);
  while (node && (tokens.at('*') || tokens.at('/'))) {
    const bool product = tokens.take().symbol == '*';
    ArithmeticNode right = read_signed(tokens);
    if (!right) return nullptr;
    if (product) {
      node = make(Arithmetic::Kind::multiply, std::move(node), std::move(right));
      continue;
    }
    Rounding rounding = Rounding::plain;
    // Peeks first, so a letter that names no rounding is left for the caller. "7/2C*2" rounds the
    // division up to 4 and then gives 8.
    if (tokens.peek().kind == Token::Kind::symbol)
      if (const std::optional<Rounding> named = rounding_of(tokens.peek().symbol)) {
        rounding = *named;
        tokens.take();
      }
    node = make(Arithmetic::Kind::divide, std::move(node), std::move(right), rounding);
  }
  return node;
}

ArithmeticNode read_arithmetic_term(TokenReader& tokens) {
  if (tokens.accept('(')) {
    ArithmeticNode inner = read_arithmetic(tokens);
    if (!inner || !tokens.accept(')')) return nullptr;
    // Kept as a node of its own so that "(1+2)*3" is written back with its parentheses.
    return make(Arithmetic::Kind::parenthesis, std::move(inner));
  }
  if (!tokens.at_number()) return nullptr;
  auto node = std::make_shared<Arithmetic>();
  node->number = tokens.take().number;
  return node;
}

// One-operand kinds are settled in the first switch because their right side is null. The left
// side is evaluated first, so its fault is the one reported when both fail. Each step must fit 64
// bits, even where the final result would.
Value evaluate(const Arithmetic& node) {
  switch (node.kind) {
    case Arithmetic::Kind::number:
      if (!node.number) return std::unexpected(ArithmeticFault::out_of_range);
      return *node.number;
    case Arithmetic::Kind::negative: return checked_negate(TRY(evaluate(*node.left)));
    case Arithmetic::Kind::parenthesis: return evaluate(*node.left);
    default: break;
  }
  const std::int64_t left = TRY(evaluate(*node.left));
  const std::int64_t right = TRY(evaluate(*node.right));
  switch (node.kind) {
    case Arithmetic::Kind::add: return checked_add(left, right);
    case Arithmetic::Kind::subtract: return checked_subtract(left, right);
    case Arithmetic::Kind::multiply: return checked_multiply(left, right);
    default: return divide(left, right, node.rounding);
  }
}

// Rebuilds the text from the tree, so spelling is normalised: "7/2u" comes back as "7/2C", because
// U and C share one rounding.
std::string written(const Arithmetic& node) {
  switch (node.kind) {
    case Arithmetic::Kind::number: return node.number ? std::to_string(*node.number) : std::string("?");
    case Arithmetic::Kind::negative: return "-" + written(*node.left);
    case Arithmetic::Kind::parenthesis: return "(" + written(*node.left) + ")";
    case Arithmetic::Kind::add: return written(*node.left) + "+" + written(*node.right);
    case Arithmetic::Kind::subtract: return written(*node.left) + "-" + written(*node.right);
    case Arithmetic::Kind::multiply: return written(*node.left) + "*" + written(*node.right);
    case Arithmetic::Kind::divide:
      return written(*node.left) + "/" + written(*node.right) + std::string(rounding_letter(node.rounding));
  }
  return {};
}

}  // namespace vornakel::domain::dice
