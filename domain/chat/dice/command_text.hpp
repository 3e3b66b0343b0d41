#pragma once
// The words and tokens of a dice command, read as the dice-bot that Japanese tabletop tools share
// reads them: a command word ends at the first white space (its white space is that of the
// script engines those tools run on, which counts U+FEFF but not U+0085), letters count in
// either case, and a run of <, >, ! and = is one comparison.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornakel::domain::dice {

bool is_command_space(char32_t c);
std::string_view skip_command_spaces(std::string_view text);
// Both ends without white space; a trailing NUL goes too.
std::string_view strip_command_text(std::string_view text);

struct CommandWord {
  std::string_view word;  // from the first character that is not white space to the next white space
  std::string_view rest;  // what follows the word, its white space included
};
CommandWord first_command_word(std::string_view text);

// The ASCII digits at the front of `text` as a number, the largest 64-bit one when they pass
// the range, and how many bytes they take (0 when `text` starts with no digit).
std::pair<std::int64_t, std::size_t> leading_number(std::string_view text);

// Full-width letters, digits and signs (U+FF01 to U+FF5E, as a Japanese input method types them)
// as their ASCII forms; everything else as it is.
std::string ascii_form(std::string_view text);
bool has_full_width_ascii(std::string_view text);

enum class Comparison { less_equal, greater_equal, not_equal, less, greater, equal };
// The comparison a run of <, >, ! and = stands for, none for a run that names none ("!").
std::optional<Comparison> read_comparison(std::string_view run);
// "<=", ">=", "<>", "<", ">", "=".
std::string_view comparison_text(Comparison op);
bool compare(std::int64_t left, Comparison op, std::int64_t right);

struct Token {
  enum class Kind { number, comparison, symbol, end };
  Kind kind = Kind::end;
  char symbol = 0;                        // an ASCII character in upper case; 0 for any other character
  std::optional<std::int64_t> number;     // none when the digits pass the 64-bit range
  std::optional<Comparison> comparison;   // none for a run that names no comparison
};

// The tokens of one command word, ending with an end token.
std::vector<Token> tokenize_command_word(std::string_view word);

// Reads tokens front to back; a position can be kept and gone back to.
class TokenReader {
 public:
  explicit TokenReader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  const Token& peek(std::size_t ahead = 0) const {
    return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
  }
  bool at(char symbol, std::size_t ahead = 0) const {
    return peek(ahead).kind == Token::Kind::symbol && peek(ahead).symbol == symbol;
  }
  bool at_number() const { return peek().kind == Token::Kind::number; }
  bool at_end() const { return peek().kind == Token::Kind::end; }
  bool accept(char symbol) {
    if (!at(symbol)) return false;
    ++position_;
    return true;
  }
  const Token& take() {
    const Token& token = peek();
    if (position_ + 1 < tokens_.size()) ++position_;
    return token;
  }
  std::size_t position() const { return position_; }
  void go_back_to(std::size_t position) { position_ = position; }

 private:
  std::vector<Token> tokens_;
  std::size_t position_ = 0;
};

}  // namespace vornakel::domain::dice
