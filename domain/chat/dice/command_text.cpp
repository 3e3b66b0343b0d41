/*
 * Splits command text into words and tokens for the dice parsers. White space is found by decoding
 * one character at a time, and the trimming and word functions return views into the caller's
 * text, which must outlive them. A word then becomes tokens: runs of digits, runs of comparison
 * signs and single symbols, closed by an end token that the token reader depends on. Numbers that
 * do not fit 64 bits are kept as tokens without a value, so the form can still be read and the
 * range refused later.
 */
#include "domain/chat/dice/command_text.hpp"

#include <limits>

#include "support/utf8.hpp"

namespace vornakel::domain::dice {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_comparison_char(char c) { return c == '<' || c == '>' || c == '!' || c == '='; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The byte length of the character at `pos` when it is white space, else 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  std::size_t next = pos;
  const std::optional<char32_t> c = support::utf8_decode_next(text, next);
  return c && is_command_space(*c) ? next - pos : 0;
}

// Expects digits only and does not check them; an empty run gives 0, and a value past the range
// gives none.
std::optional<std::int64_t> digits_value(std::string_view digits) {
  std::int64_t value = 0;
  for (const char c : digits)
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
      return std::nullopt;
  return value;
}

}  // namespace

// "12ab" gives {12, 2}. The length is what tells "0" ({0, 1}) from text without a number ({0, 0}),
// and it covers all the digits even when the value is capped.
std::pair<std::int64_t, std::size_t> leading_number(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && is_ascii_digit(text[length])) ++length;
  const std::optional<std::int64_t> value = digits_value(text.substr(0, length));
  return {value.value_or(std::numeric_limits<std::int64_t>::max()), length};
}

bool is_command_space(char32_t c) {
  // Unicode's white space property includes U+0085 and leaves out U+FEFF, so both need their own
  // test.
  return c == 0xFEFF || (c != 0x85 && support::is_unicode_white_space(c));
}

std::string_view skip_command_spaces(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (const std::size_t width = space_at(text, pos); width > 0)
      pos += width;
    else
      break;
  return text.substr(pos);
}

std::string_view strip_command_text(std::string_view text) {
  text = skip_command_spaces(text);
  // The end of the last character that is neither white space nor NUL.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t width = space_at(text, pos);
    if (width > 0) {
      pos += width;
      continue;
    }
    std::size_t next = pos;
    if (!support::utf8_decode_next(text, next)) next = pos + 1;
    // A NUL does not move the end, so NULs and white space mixed at the tail all go, while a NUL
    // with text after it stays.
    if (text[pos] != '\0') end = next;
    pos = next;
  }
  return text.substr(0, end);
}

// Blank text gives two empty views. White space before the word is in neither of them.
CommandWord first_command_word(std::string_view text) {
  const std::string_view from = skip_command_spaces(text);
  std::size_t pos = 0;
  while (pos < from.size() && space_at(from, pos) == 0) {
    std::size_t next = pos;
    pos = support::utf8_decode_next(from, next) ? next : pos + 1;
  }
  return {from.substr(0, pos), from.substr(pos)};
}

std::string ascii_form(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = support::utf8_decode_next(text, pos);
    if (!c) {
      out.push_back(text[pos++]);
      continue;
    }
    // The full-width block runs in ASCII order, so one offset maps it: U+FF12 is 0x11 past U+FF01,
    // and 0x21 + 0x11 is '2'. The ideographic space U+3000 lies outside the block and stays.
    if (*c >= 0xFF01 && *c <= 0xFF5E)
      out.push_back(static_cast<char>(*c - 0xFF01 + 0x21));
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

bool has_full_width_ascii(std::string_view text) { return ascii_form(text) != text; }

// Looks for signs anywhere in the run, so the pairs must be tested before the single signs they
// contain: "<=" would otherwise be read as less. The order also settles longer runs: "<>=" holds
// both "<>" and ">=", and gives greater_equal.
std::optional<Comparison> read_comparison(std::string_view run) {
  const auto has = [&](std::string_view part) { return run.find(part) != std::string_view::npos; };
  if (has("<=") || has("=<")) return Comparison::less_equal;
  if (has(">=") || has("=>")) return Comparison::greater_equal;
  if (has("<>") || has("!=") || has("=!")) return Comparison::not_equal;
  if (has("<")) return Comparison::less;
  if (has(">")) return Comparison::greater;
  if (has("=")) return Comparison::equal;
  return std::nullopt;
}

std::string_view comparison_text(Comparison op) {
  switch (op) {
    case Comparison::less_equal: return "<=";
    case Comparison::greater_equal: return ">=";
    case Comparison::not_equal: return "<>";
    case Comparison::less: return "<";
    case Comparison::greater: return ">";
    case Comparison::equal: return "=";
  }
  return "=";
}

bool compare(std::int64_t left, Comparison op, std::int64_t right) {
  switch (op) {
    case Comparison::less_equal: return left <= right;
    case Comparison::greater_equal: return left >= right;
    case Comparison::not_equal: return left != right;
    case Comparison::less: return left < right;
    case Comparison::greater: return left > right;
    case Comparison::equal: return left == right;
  }
  return false;
}

// "2d6>=7" becomes number 2, symbol D, number 6, comparison greater_equal, number 7, end.
std::vector<Token> tokenize_command_word(std::string_view word) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < word.size()) {
    const char c = word[pos];
    Token token;
    if (is_ascii_digit(c)) {
      const std::size_t start = pos;
      while (pos < word.size() && is_ascii_digit(word[pos])) ++pos;
      token.kind = Token::Kind::number;
      token.number = digits_value(word.substr(start, pos - start));
    } else if (is_comparison_char(c)) {
      const std::size_t start = pos;
      while (pos < word.size() && is_comparison_char(word[pos])) ++pos;
      token.kind = Token::Kind::comparison;
      token.comparison = read_comparison(word.substr(start, pos - start));
    } else {
      token.kind = Token::Kind::symbol;
      std::size_t next = pos;
      // A character beyond ASCII becomes one token with symbol 0, which matches no letter or sign
      // a parser asks for.
      if (static_cast<unsigned char>(c) < 0x80) {
        token.symbol = ascii_upper(c);
        next = pos + 1;
      } else if (!support::utf8_decode_next(word, next)) {
        next = pos + 1;
      }
      pos = next;
    }
    tokens.push_back(token);
  }
  // TokenReader::peek clamps to the last token, so the list must never be empty and must finish
  // with an end token.
  tokens.push_back(Token{});
  return tokens;
}

}  // namespace vornakel::domain::dice
