#include "domain/chat/dice_roller.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "support/utf8.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t max_command_bytes = 256;
constexpr std::uint64_t max_dice = 100;
constexpr std::uint64_t max_sides = 1000;
constexpr std::uint64_t max_repeat = 100;
constexpr std::size_t max_system_name_scalars = 32;

using Value = Result<std::int64_t, std::string>;

std::string unreadable() { return "ダイスコマンドとして読めない書式です"; }
std::string out_of_range() { return "計算結果が扱える範囲（64ビット整数）を超えています"; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first run of characters up to white space, and what follows it (not trimmed).
std::pair<std::string_view, std::string_view> split_first_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const std::optional<char32_t> c = support::utf8_decode_next(text, next);
    if (c && support::is_unicode_white_space(*c)) break;
    pos = c ? next : pos + 1;
  }
  return {text.substr(0, pos), text.substr(pos)};
}

bool starts_with_white_space(std::string_view text) {
  std::size_t pos = 0;
  const std::optional<char32_t> c = support::utf8_decode_next(text, pos);
  return c && support::is_unicode_white_space(*c);
}

std::string too_many_dice() { return "ダイスが多すぎます（100個まで）"; }

// Full-width letters, digits and signs (as a Japanese input method types them) read as ASCII;
// "d" reads as "D".
std::string ascii_form(std::string_view word) {
  std::string out;
  std::size_t pos = 0;
  while (pos < word.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = support::utf8_decode_next(word, pos);
    if (!c) {
      out.push_back(word[pos++]);
      continue;
    }
    if (*c >= 0xFF01 && *c <= 0xFF5E)
      out.push_back(static_cast<char>(*c - 0xFF01 + 0x21));
    else
      out.append(word.substr(start, pos - start));
  }
  for (char& c : out)
    if (c == 'd') c = 'D';
  return out;
}

// The dice the whole command has rolled so far, under the one limit.
struct DiceTally {
  std::uint64_t rolled = 0;
};

// Recursive descent over one expression word, rolling as it reads. `shown` collects the
// expression with every dice term replaced by its faces, `faces` every face in order.
class ExpressionRoller {
 public:
  ExpressionRoller(std::string_view text, DiceTally& tally, support::RandomSource& random)
      : text_(text), tally_(tally), random_(random) {}

  Value sum() {
    std::int64_t value = TRY(product());
    while (peek() == '+' || peek() == '-') {
      const char op = take();
      const std::int64_t right = TRY(product());
      std::int64_t result = 0;
      if (op == '+' ? __builtin_add_overflow(value, right, &result) : __builtin_sub_overflow(value, right, &result))
        return std::unexpected(out_of_range());
      value = result;
    }
    return value;
  }

  // A comparison operator at the reading position, taken; empty when there is none.
  std::string_view comparison() {
    for (std::string_view op : {"<=", ">=", "<", ">", "="})
      if (text_.substr(pos_).starts_with(op)) {
        pos_ += op.size();
        shown_.append(op);
        return op;
      }
    return {};
  }

  bool at_end() const { return pos_ >= text_.size(); }
  void forbid_dice() { dice_allowed_ = false; }
  bool rolled_dice() const { return !faces_.empty(); }
  const std::string& shown() const { return shown_; }
  const std::vector<std::int64_t>& faces() const { return faces_; }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  char take() {
    const char c = text_[pos_++];
    shown_.push_back(c);
    return c;
  }

  Value product() {
    std::int64_t value = TRY(unary());
    while (peek() == '*' || peek() == '/') {
      const char op = take();
      const std::int64_t right = TRY(unary());
      if (op == '*') {
        if (__builtin_mul_overflow(value, right, &value)) return std::unexpected(out_of_range());
        continue;
      }
      if (right == 0) return std::unexpected(std::string("0で割ることはできません"));
      if (value == std::numeric_limits<std::int64_t>::min() && right == -1) return std::unexpected(out_of_range());
      // Rounds down, as a table does with halves.
      const std::int64_t quotient = value / right;
      value = (value % right != 0 && ((value < 0) != (right < 0))) ? quotient - 1 : quotient;
    }
    return value;
  }

  Value unary() {
    if (peek() != '-') return primary();
    take();
    const std::int64_t value = TRY(unary());
    if (value == std::numeric_limits<std::int64_t>::min()) return std::unexpected(out_of_range());
    return -value;
  }

  Value primary() {
    if (peek() == '(') {
      take();
      const std::int64_t value = TRY(sum());
      if (peek() != ')') return std::unexpected(unreadable());
      take();
      return value;
    }
    std::optional<std::uint64_t> count;
    std::string count_text;
    if (is_digit(peek())) {
      count = TRY(number(count_text));
      if (peek() != 'D') {
        shown_.append(count_text);
        if (*count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return std::unexpected(out_of_range());
        return static_cast<std::int64_t>(*count);
      }
    }
    if (peek() != 'D') return std::unexpected(unreadable());
    ++pos_;
    std::string sides_text;
    if (!is_digit(peek())) return std::unexpected(unreadable());
    const std::uint64_t sides = TRY(number(sides_text));
    return roll_dice_term(count.value_or(1), sides);
  }

  // Decimal digits at the reading position; the text as typed goes to `digits`.
  Result<std::uint64_t, std::string> number(std::string& digits) {
    std::uint64_t value = 0;
    bool overflow = false;
    while (is_digit(peek())) {
      const char c = text_[pos_++];
      digits.push_back(c);
      overflow = overflow || __builtin_mul_overflow(value, 10, &value) ||
                 __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value);
    }
    if (overflow) return std::unexpected(out_of_range());
    return value;
  }

  Value roll_dice_term(std::uint64_t count, std::uint64_t sides) {
    if (!dice_allowed_) return std::unexpected(std::string("目標値にはダイスを使えません"));
    if (count < 1 || count > max_dice) return std::unexpected(std::string("一度に振れるダイスは1〜100個です"));
    if (sides < 1 || sides > max_sides) return std::unexpected(std::string("ダイスの面は1〜1000です"));
    if (tally_.rolled + count > max_dice) return std::unexpected(too_many_dice());
    tally_.rolled += count;
    std::int64_t total = 0;
    shown_.push_back('[');
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto face = static_cast<std::int64_t>(roll_die(random_, sides));
      if (i > 0) shown_.push_back(',');
      shown_.append(std::to_string(face));
      faces_.push_back(face);
      total += face;  // at most 100 faces of at most 1000
    }
    shown_.push_back(']');
    return total;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  DiceTally& tally_;
  support::RandomSource& random_;
  bool dice_allowed_ = true;
  std::string shown_;
  std::vector<std::int64_t> faces_;
};

Json face_list(const std::vector<std::int64_t>& faces) {
  Json list = Json::array();
  for (const std::int64_t face : faces) list.push_back(face);
  return list;
}

// "2D6+1 > [3,5]+1 > 9", with " > 成功" or " > 失敗" after a comparison.
Result<DiceRoll, std::string> roll_expression(const std::string& word, DiceTally& tally, support::RandomSource& random) {
  ExpressionRoller roller(word, tally, random);
  const std::int64_t total = TRY(roller.sum());
  const std::string rolled = roller.shown();
  const std::vector<std::int64_t> faces = roller.faces();
  if (faces.empty()) return std::unexpected(std::string("ダイスを含まないコマンドは振れません"));
  const std::string_view op = roller.comparison();
  std::optional<bool> success;
  if (!op.empty()) {
    roller.forbid_dice();
    const std::int64_t target = TRY(roller.sum());
    success = op == "<=" ? total <= target
              : op == ">=" ? total >= target
              : op == "<"  ? total < target
              : op == ">"  ? total > target
                           : total == target;
  }
  if (!roller.at_end()) return std::unexpected(unreadable());
  DiceRoll roll;
  roll.text = word + " > " + rolled + " > " + std::to_string(total);
  roll.result = Json{{"command", word}, {"dice", face_list(faces)}, {"total", total}};
  if (success) {
    roll.text += *success ? " > 成功" : " > 失敗";
    roll.result["success"] = *success;
  }
  return roll;
}

// "D66 > [3,5] > 35": the first die gives the tens.
Result<DiceRoll, std::string> roll_d66(DiceTally& tally, support::RandomSource& random) {
  if (tally.rolled + 2 > max_dice) return std::unexpected(too_many_dice());
  tally.rolled += 2;
  const auto tens = static_cast<std::int64_t>(roll_die(random, 6));
  const auto units = static_cast<std::int64_t>(roll_die(random, 6));
  const std::int64_t total = tens * 10 + units;
  return DiceRoll{"D66 > [" + std::to_string(tens) + "," + std::to_string(units) + "] > " + std::to_string(total),
                  Json{{"command", "D66"}, {"dice", Json::array({tens, units})}, {"total", total}}};
}

// "choice[a,b,c] > b". The items may hold spaces; whatever follows the bracket is the comment.
Result<std::pair<DiceRoll, std::string_view>, std::string> roll_choice(std::string_view text,
                                                                        support::RandomSource& random) {
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) return std::unexpected(unreadable());
  const std::string_view rest = text.substr(close + 1);
  if (!rest.empty() && !starts_with_white_space(rest)) return std::unexpected(unreadable());
  std::vector<std::string_view> items;
  std::string_view list = text.substr(7, close - 7);
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = support::trim_unicode_white_space(list.substr(0, comma));
    if (item.empty()) return std::unexpected(std::string("choiceの選択肢が空です"));
    items.push_back(item);
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  if (items.size() > max_dice) return std::unexpected(std::string("choiceの選択肢は100個までです"));
  std::string shown = "choice[";
  for (std::size_t i = 0; i < items.size(); ++i) shown.append(i > 0 ? "," : "").append(items[i]);
  shown.push_back(']');
  const std::string_view picked = items[roll_die(random, items.size()) - 1];
  DiceRoll roll{shown + " > " + std::string(picked), Json{{"choice", std::string(picked)}, {"command", shown}}};
  return std::pair{std::move(roll), rest};
}

// One roll of the command text (without repeat count); the comment that followed it.
Result<std::pair<DiceRoll, std::string_view>, std::string> roll_once(std::string_view text, DiceTally& tally,
                                                                      support::RandomSource& random) {
  if (text.size() >= 7 && support::ascii_iequal(text.substr(0, 7), "choice[")) return roll_choice(text, random);
  const auto [word, rest] = split_first_word(text);
  const std::string expression = ascii_form(word);
  if (expression == "D66") return std::pair{TRY(roll_d66(tally, random)), rest};
  DiceRoll roll = TRY(roll_expression(expression, tally, random));
  return std::pair{std::move(roll), rest};
}

std::string unknown_system(std::string_view system_id) {
  return "ダイスの方式「" + std::string(support::utf8_first_scalars(system_id, max_system_name_scalars)) +
         "」には対応していません";
}

}  // namespace

std::uint64_t roll_die(support::RandomSource& random, std::uint64_t sides) {
  // Values at or above the last whole multiple of `sides` would favour the low faces.
  const std::uint64_t rest = (std::numeric_limits<std::uint64_t>::max() % sides + 1) % sides;
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - rest;
  for (;;) {
    const std::uint64_t value = random.next_u64();
    if (rest == 0 || value <= limit) return value % sides + 1;
  }
}

Result<DiceRoll, std::string> roll_dice_command(std::string_view system_id, std::string_view command,
                                                support::RandomSource& random) {
  if (system_id != default_dice_system) return std::unexpected(unknown_system(system_id));
  if (command.size() > max_command_bytes) return std::unexpected(std::string("コマンドが長すぎます（256バイトまで）"));
  std::string_view text = support::trim_unicode_white_space(command);
  if (!text.empty() && (text.front() == 'S' || text.front() == 's')) text.remove_prefix(1);

  std::uint64_t repeat = 0;
  if (const auto [count, rest] = split_first_word(text); !count.empty() && !rest.empty()) {
    const std::string digits = ascii_form(count);
    if (std::all_of(digits.begin(), digits.end(), is_digit)) {
      if (digits.size() > 3 || std::stoull(digits) < 1 || std::stoull(digits) > max_repeat)
        return std::unexpected(std::string("繰り返しは1〜100回です"));
      repeat = std::stoull(digits);
      text = support::trim_unicode_white_space(rest);
    }
  }
  if (text.empty()) return std::unexpected(unreadable());

  DiceTally tally;
  std::vector<DiceRoll> rolls;
  std::string_view comment;
  for (std::uint64_t i = 0; i < std::max<std::uint64_t>(repeat, 1); ++i) {
    auto [roll, rest] = TRY(roll_once(text, tally, random));
    comment = support::trim_unicode_white_space(rest);
    rolls.push_back(std::move(roll));
  }

  DiceRoll out;
  if (repeat == 0) {
    out = std::move(rolls.front());
  } else {
    const Json command_shown = rolls.front().result["command"];
    Json each = Json::array();
    for (std::size_t i = 0; i < rolls.size(); ++i) {
      out.text.append(i > 0 ? "\n" : "").append("#" + std::to_string(i + 1) + " ").append(rolls[i].text);
      Json result = std::move(rolls[i].result);
      result.erase("command");
      each.push_back(std::move(result));
    }
    out.result = Json{{"command", command_shown}, {"repeat", repeat}, {"rolls", std::move(each)}};
  }
  if (!comment.empty()) {
    out.text.append(" ").append(comment);
    out.result["comment"] = std::string(comment);
  }
  return out;
}

}  // namespace vornakel::domain
