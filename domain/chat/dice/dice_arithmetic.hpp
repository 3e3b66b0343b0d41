#pragma once
// Integer arithmetic of dice commands, checked against the 64-bit range, and the expressions of
// counts, sides, targets and C(...): numbers, + - * /, signs and parentheses.
#include <cstdint>
#include <memory>
#include <string>

#include "domain/chat/dice/command_text.hpp"
#include "support/result.hpp"

namespace vornakel::domain::dice {

enum class ArithmeticFault { zero_division, out_of_range };
std::string fault_reason(ArithmeticFault fault);
using Value = Result<std::int64_t, ArithmeticFault>;

Value checked_add(std::int64_t left, std::int64_t right);
Value checked_subtract(std::int64_t left, std::int64_t right);
Value checked_multiply(std::int64_t left, std::int64_t right);
Value checked_negate(std::int64_t value);

// A plain "/" of the DiceBot system rounds down; F also rounds down, C and U round up, R rounds
// to the nearest (halves away from zero).
enum class Rounding { plain, down, up, nearest };
Value divide(std::int64_t left, std::int64_t right, Rounding rounding);
// The rounding a letter after a divisor names (C, U, R, F), none for any other.
std::optional<Rounding> rounding_of(char letter);

struct Arithmetic {
  enum class Kind { number, negative, add, subtract, multiply, divide, parenthesis };
  Kind kind = Kind::number;
  std::optional<std::int64_t> number;  // none when the digits pass the 64-bit range
  Rounding rounding = Rounding::plain;
  std::shared_ptr<const Arithmetic> left, right;  // the operand of a sign or parenthesis is `left`
};
using ArithmeticNode = std::shared_ptr<const Arithmetic>;

// add := product (("+" | "-") product)*; null when the tokens there are no such expression.
ArithmeticNode read_arithmetic(TokenReader& tokens);
// product := signed (("*" signed) | ("/" signed rounding?))*
ArithmeticNode read_arithmetic_product(TokenReader& tokens);
// term := "(" add ")" | number
ArithmeticNode read_arithmetic_term(TokenReader& tokens);

Value evaluate(const Arithmetic& node);
// As C(...) writes it back: "1+(2*3)/4C", "-1--1".
std::string written(const Arithmetic& node);

}  // namespace vornakel::domain::dice
