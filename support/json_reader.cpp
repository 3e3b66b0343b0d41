// The JSON text reader (declared in json_text.hpp).
//
// Positions: a text in memory is addressed by index, and a position is computed only when an
// error is built (lines and bytes counted up to that index). A stream counts lines and columns
// as bytes leave its buffer, so a byte that was peeked is already counted.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "support/json_text.hpp"
#include "support/json_words.hpp"
#include "support/utf8.hpp"
#include "support/ascii.hpp"

namespace vornakel::support {

namespace text = json_read_text;

std::string JsonReadError::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<std::size_t, OsError> FdByteSource::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return std::unexpected(OsError::from_errno(errno));
  }
}

Result<std::size_t, OsError> StringByteSource::read(std::span<char> buffer) {
  const std::size_t n = std::min({buffer.size(), chunk_, text_.size() - offset_});
  std::memcpy(buffer.data(), text_.data() + offset_, n);
  offset_ += n;
  return n;
}

namespace {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
// A byte after a number's digit that belongs to the number (or makes it faulty).
constexpr bool continues_number(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E'; }

// One more digit of an integer: while the integer fits 64 bits it is built as a number; from the
// digit that would pass them, its digits are kept as text.
void add_integer_digit(std::uint64_t& significand, bool& fits, std::string& digits, int c) {
  const auto d = static_cast<std::uint64_t>(c - '0');
  if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
    fits = false;
    digits = std::to_string(significand);
  }
  if (fits) {
    significand = significand * 10 + d;
  } else {
    digits.push_back(static_cast<char>(c));
  }
}

// Bytes that end the plain run of a string: control characters, quote, backslash.
constexpr bool needs_attention(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The length of the run of bytes at `p` (at most `n`) that need no attention, eight at a time:
// the first word that holds such a byte tells where it is. The high bit of `seen` is set when a
// byte of the run is beyond ASCII.
[[gnu::always_inline]] inline std::size_t plain_run(const char* p, std::size_t n, unsigned char& seen) {
  using json_words::highs;
  std::size_t i = 0;
  std::uint64_t seen_words = 0;
  for (; n - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    const std::uint64_t word = json_words::load_word(p + i);
    if (const std::uint64_t marks = json_words::escape_marks(word); marks != 0) {
      const unsigned before = json_words::first_marked_byte(marks);
      seen_words |= word & ((std::uint64_t{1} << (8 * before)) - 1);
      if ((seen_words & highs) != 0) seen |= 0x80;
      return i + before;
    }
    seen_words |= word;
  }
  if ((seen_words & highs) != 0) seen |= 0x80;
  for (unsigned char b; i < n && !needs_attention(b = static_cast<unsigned char>(p[i])); ++i) seen |= b;
  return i;
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The character a one-letter escape stands for; 0 for any other letter ('u' among them).
constexpr char simple_escape(int c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

constexpr bool is_leading_surrogate(std::uint16_t n) { return n >= 0xD800 && n <= 0xDBFF; }
constexpr bool is_trailing_surrogate(std::uint16_t n) { return n >= 0xDC00 && n <= 0xDFFF; }

void append_surrogate_pair(std::string& out, std::uint16_t leading, std::uint16_t trailing) {
  append_utf8(out, ((static_cast<std::uint32_t>(leading - 0xD800) << 10) | (trailing - 0xDC00)) + 0x10000);
}

JsonReadError stream_error(const OsError& err) {
  JsonReadError e;
  e.message = err.message;
  e.stream_failure = true;
  return e;
}

// The nearest double to sign * 0.<digits> * 10^(point), where `digits` has no leading zeros and
// `point` counts the digits before the decimal point. Fails (nullopt) beyond the finite range.
std::optional<double> decimal_to_double(bool positive, std::string_view digits, std::int64_t point) {
  if (digits.empty()) return positive ? 0.0 : -0.0;
  // Exact fast path: a significand below 2^53 and a power of ten that is itself exact give the
  // correctly rounded result in one multiplication or division.
  const std::int64_t exp10 = point - static_cast<std::int64_t>(digits.size());
  if (digits.size() <= 15 && exp10 >= -22 && exp10 <= 22) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t significand = 0;
    for (const char d : digits) significand = significand * 10 + static_cast<std::uint64_t>(d - '0');
    double value = static_cast<double>(significand);
    value = exp10 >= 0 ? value * powers[exp10] : value / powers[-exp10];
    return positive ? value : -value;
  }
  // 10^point bounds the magnitude: beyond these the value is certainly out of range / zero.
  if (point > 310) return std::nullopt;
  if (point < -330) return positive ? 0.0 : -0.0;
  std::string literal;
  literal.reserve(digits.size() + 24);
  literal.append("0.");
  literal.append(digits);
  literal.push_back('e');
  literal.append(std::to_string(point));
  double value = 0.0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (point > 0) return std::nullopt;
    value = 0.0;  // below the smallest subnormal
  } else if (ec != std::errc() || end != literal.data() + literal.size()) {
    return std::nullopt;  // cannot happen for the literal built above
  }
  if (!std::isfinite(value)) return std::nullopt;
  return positive ? value : -value;
}

// The same for the digits a literal gave (`point` counting the digits before its point), which
// may begin with zeros that only move the point.
std::optional<double> digits_to_double(bool positive, std::string_view digits, std::int64_t point) {
  const auto first_nonzero = digits.find_first_not_of('0');
  if (first_nonzero == std::string_view::npos) return decimal_to_double(positive, {}, point);
  return decimal_to_double(positive, digits.substr(first_nonzero), point - static_cast<std::int64_t>(first_nonzero));
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// A scalar put in the slot `place` makes. A number or literal goes in a slot made as its kind
// and is then set (a value converted into a tree first frees the null it starts as, one call more
// for every scalar); a text of the input goes in a slot made from it, at its size at once.
template <class Place>
void put(Place& place, std::string_view text) {
  place(text);
}
template <class Place>
void put(Place& place, std::string&& text) {
  *place(Json::value_t::string).template get_ptr<std::string*>() = std::move(text);
}
template <class Place>
void put(Place& place, std::nullptr_t) {
  place(Json::value_t::null);
}
template <class Place>
void put(Place& place, bool value) {
  *place(Json::value_t::boolean).template get_ptr<bool*>() = value;
}
template <class Place>
void put(Place& place, std::uint64_t value) {
  *place(Json::value_t::number_unsigned).template get_ptr<std::uint64_t*>() = value;
}
template <class Place>
void put(Place& place, std::int64_t value) {
  *place(Json::value_t::number_integer).template get_ptr<std::int64_t*>() = value;
}
template <class Place>
void put(Place& place, double value) {
  *place(Json::value_t::number_float).template get_ptr<double*>() = value;
}

// One value of a text in memory, built straight into its tree: each scalar is made once in its
// place, an object's members go in after the last while their keys come in byte order, and a
// string without escapes is made from the text itself. It gives the tree the reader's own steps
// give, but it gives up at the first byte it does not take for certain (a fault of any kind, an
// exponent beyond 32 bits, the end of the depth budget): the reader then reads the value again
// itself, so that every refusal keeps its text and position. Only a faulty text is read twice.
class QuickValue {
 public:
  QuickValue(std::string_view text, std::size_t at, int depth)
      : p_(text.data() + at), end_(text.data() + text.size()), depth_(depth) {}

  // The value with white space before it; the position then stands after it.
  bool read(Json& out) {
    const int c = skip();
    if (c == '{' || c == '[') {
      out = Json(c == '{' ? Json::value_t::object : Json::value_t::array);
      return container(c, out);
    }
    return scalar(c, [&](auto made) -> Json& { return out = Json(made); });
  }
  const char* at() const { return p_; }

 private:
  using Object = Json::object_t;
  using Array = Json::array_t;

  int skip() {
    while (p_ != end_ && is_blank(*p_)) ++p_;
    return p_ != end_ ? static_cast<unsigned char>(*p_) : JsonTextReader::end_of_input;
  }
  bool take(char c) {
    if (skip() != static_cast<unsigned char>(c)) return false;
    ++p_;
    return true;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // At a scalar's first byte: the scalar put in the slot `place` makes for its kind.
  template <class Place>
  bool scalar(int c, Place&& place) {
    switch (c) {
      case '"': {
        ++p_;
        std::string_view view;
        if (!string(view, text_)) return false;
        if (view.data() != nullptr) {
          put(place, view);
        } else {
          put(place, std::move(text_));
        }
        return true;
      }
      case 'n':
        if (!literal("null")) return false;
        put(place, nullptr);
        return true;
      case 't':
        if (!literal("true")) return false;
        put(place, true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        put(place, false);
        return true;
      case '-':
        ++p_;
        return number(false, place);
      default:
        return is_digit(c) && number(true, place);
    }
  }

  // After the opening quote, up to and including the closing one: the text as a view of the
  // input when it has no escape, else unescaped into `buffer` (and `view` left empty).
  bool string(std::string_view& view, std::string& buffer) {
    unsigned char seen = 0;
    const char* start = p_;
    p_ += plain_run(p_, static_cast<std::size_t>(end_ - p_), seen);
    if (p_ == end_) return false;
    if (*p_ == '"') {
      view = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return (seen & 0x80) == 0 || is_valid_utf8(view);
    }
    view = {};
    buffer.assign(start, p_);
    for (;;) {
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == '"') break;
      if (c != '\\' || !escape(buffer)) return false;
      start = p_;
      p_ += plain_run(p_, static_cast<std::size_t>(end_ - p_), seen);
      buffer.append(start, p_);
    }
    return is_valid_utf8(buffer);
  }

  bool hex4(std::uint16_t& n) {
    if (end_ - p_ < 4) return false;
    n = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_digit_value(*p_++);
      if (v < 0) return false;
      n = static_cast<std::uint16_t>((n << 4) + v);
    }
    return true;
  }

  // After a backslash.
  bool escape(std::string& out) {
    if (p_ == end_) return false;
    const char c = *p_++;
    if (c != 'u') {
      const char simple = simple_escape(c);
      if (simple == 0) return false;
      out.push_back(simple);
      return true;
    }
    std::uint16_t n1 = 0;
    if (!hex4(n1) || is_trailing_surrogate(n1)) return false;
    if (!is_leading_surrogate(n1)) {
      append_utf8(out, n1);
      return true;
    }
    std::uint16_t n2 = 0;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
    p_ += 2;
    if (!hex4(n2) || !is_trailing_surrogate(n2)) return false;
    append_surrogate_pair(out, n1, n2);
    return true;
  }

  int peek() const { return p_ != end_ ? static_cast<unsigned char>(*p_) : 0; }

  // At the first digit, the sign taken: the three number kinds as the reader makes them.
  template <class Place>
  bool number(bool positive, Place&& place) {
    if (p_ == end_) return false;
    digits_.clear();
    const char first = *p_++;
    if (first == '0') {
      const int c = peek();
      if (is_digit(c)) return false;
      if (c != '.' && c != 'e' && c != 'E') {
        if (positive) {
          put(place, std::uint64_t{0});
        } else {
          put(place, -0.0);
        }
        return true;
      }
    } else if (is_digit(first)) {
      std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
      // Nineteen digits always fit 64 bits; only a longer integer is watched for overflow.
      int digits = 1;
      for (int c; digits < 19 && is_digit(c = peek()); ++p_, ++digits)
        significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
      bool fits = true;
      for (int c; is_digit(c = peek()); ++p_) add_integer_digit(significand, fits, digits_, c);
      const int c = peek();
      if (fits && c != '.' && c != 'e' && c != 'E') {
        if (positive) {
          put(place, significand);
          return true;
        }
        if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
          put(place, static_cast<std::int64_t>(0 - significand));
          return true;
        }
      }
      if (fits) digits_ = std::to_string(significand);
    } else {
      return false;
    }
    std::int64_t point = static_cast<std::int64_t>(digits_.size());
    if (peek() == '.') {
      ++p_;
      if (!is_digit(peek())) return false;
      for (int c; is_digit(c = peek()); ++p_) {
        if (digits_.empty() && c == '0') {
          --point;
        } else {
          digits_.push_back(static_cast<char>(c));
        }
      }
    }
    if (const int e = peek(); e == 'e' || e == 'E') {
      ++p_;
      bool positive_exp = true;
      if (const int sign = peek(); sign == '+' || sign == '-') {
        positive_exp = sign == '+';
        ++p_;
      }
      if (!is_digit(peek())) return false;
      std::int64_t exp = 0;
      for (int c; is_digit(c = peek()); ++p_) {
        exp = exp * 10 + (c - '0');
        if (exp > std::numeric_limits<std::int32_t>::max()) return false;
      }
      point += positive_exp ? exp : -exp;
    }
    const auto value = digits_to_double(positive, digits_, point);
    if (!value) return false;
    put(place, *value);
    return true;
  }

  // '[' or '{' at the position; `slot` already holds the empty container.
  bool container(int open, Json& slot) {
    if (depth_ <= 1) return false;
    --depth_;
    ++p_;
    const bool read = open == '{' ? object(*slot.get_ptr<Object*>()) : array(*slot.get_ptr<Array*>());
    ++depth_;
    return read;
  }

  bool object(Object& object) {
    if (skip() == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!take('"')) return false;
      std::string_view key;
      if (!string(key, key_)) return false;
      if (key.data() == nullptr) key = key_;
      if (!take(':')) return false;
      // A key after the last one in byte order goes in at the end; any other is looked up (the
      // map does both from the hint), and a repeated key's value replaced: the last value read wins.
      const auto place = [&](auto made) -> Json& {
        const std::size_t members = object.size();
        Json& slot = object.emplace_hint(object.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                         std::forward_as_tuple(made))
                         ->second;
        if (object.size() == members) slot = Json(made);
        return slot;
      };
      const int c = skip();
      if (c == '{' || c == '[') {
        if (!container(c, place(c == '{' ? Json::value_t::object : Json::value_t::array))) return false;
      } else if (!scalar(c, place)) {
        return false;
      }
      const int next = skip();
      ++p_;
      if (next == '}') return true;
      if (next != ',') return false;
    }
  }

  // The elements of an array of numbers and literals alone, counted before they are read so that
  // they go straight into storage of their number; 0 when anything else is among them.
  std::size_t count_flat_elements() const {
    std::size_t commas = 0;
    for (const char* q = p_; q != end_; ++q) {
      switch (*q) {
        case ']': return commas + 1;
        case ',': ++commas; break;
        case '"': case '[': case '{': return 0;
        default: break;
      }
    }
    return 0;
  }

  bool array(Array& array) {
    if (skip() == ']') {
      ++p_;
      return true;
    }
    if (const std::size_t count = count_flat_elements(); count != 0) {
      array.reserve(count);
      const auto place = [&](auto made) -> Json& { return array.emplace_back(made); };
      for (;;) {
        // An integer of one digit, the most common element of such arrays, is taken as it is.
        if (const int c = skip(); is_digit(c) && end_ - p_ >= 2 && !continues_number(p_[1])) {
          put(place, static_cast<std::uint64_t>(c - '0'));
          ++p_;
        } else if (!scalar(c, place)) {
          return false;
        }
        const int next = skip();
        ++p_;
        if (next == ']') return array.size() == count;
        if (next != ',' || array.size() == count) return false;
      }
    }
    // Elements wait on one stack shared by every open array, so each array is given its
    // storage once, at its full size.
    const std::size_t base = elements_.size();
    const auto place = [&](auto made) -> Json& { return elements_.emplace_back(made); };
    bool read = false;
    for (;;) {
      const int c = skip();
      if (c == '{' || c == '[') {
        Json element(c == '{' ? Json::value_t::object : Json::value_t::array);
        if (!container(c, element)) break;
        elements_.push_back(std::move(element));
      } else if (!scalar(c, place)) {
        break;
      }
      const int next = skip();
      ++p_;
      if (next == ']') {
        read = true;
        break;
      }
      if (next != ',') break;
    }
    if (read) {
      array.reserve(elements_.size() - base);
      std::move(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), std::back_inserter(array));
    }
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end());
    return read;
  }

  const char* p_;
  const char* end_;
  int depth_;
  std::string text_;  // a string value with escapes
  std::string key_;   // a key with escapes
  std::string digits_;
  std::vector<Json> elements_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and bytes

JsonTextReader::JsonTextReader(std::string_view text) : text_(text) {}

JsonTextReader::JsonTextReader(ByteSource& source) : source_(&source), buffer_(stream_buffer_size) {}

Result<bool, JsonReadError> JsonTextReader::fill() {
  if (source_ended_) return false;
  const auto n = source_->read(std::span<char>(buffer_.data(), buffer_.size()));
  if (!n) return std::unexpected(stream_error(n.error()));
  buffer_pos_ = 0;
  buffer_len_ = *n;
  if (buffer_len_ == 0) {
    source_ended_ = true;
    return false;
  }
  return true;
}

Result<int, JsonReadError> JsonTextReader::pull() {
  if (buffer_pos_ == buffer_len_ && !TRY(fill())) return end_of_input;
  const auto c = static_cast<unsigned char>(buffer_[buffer_pos_++]);
  if (c == '\n') {
    start_of_line_ += column_ + 1;
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  peeked_ = c;
  has_peeked_ = true;
  return peeked_;
}

Result<int, JsonReadError> JsonTextReader::skip_whitespace() {
  if (source_ == nullptr) {
    while (index_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++index_;
    }
    return end_of_input;
  }
  for (;;) {
    // Blanks straight from the buffer, counted as `pull` counts them.
    while (!has_peeked_ && buffer_pos_ < buffer_len_) {
      const char b = buffer_[buffer_pos_];
      if (b == '\n') {
        start_of_line_ += column_ + 1;
        ++line_;
        column_ = 0;
      } else if (b == ' ' || b == '\t' || b == '\r') {
        ++column_;
      } else {
        break;
      }
      ++buffer_pos_;
    }
    const int c = TRY(peek());
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      discard();
    } else {
      return c;
    }
  }
}

Result<int, JsonReadError> JsonTextReader::next_or_eof() {
  const int c = TRY(next());
  if (c == end_of_input) return std::unexpected(error(text::eof_while_parsing_string));
  return c;
}

Result<int, JsonReadError> JsonTextReader::peek_or_eof() {
  const int c = TRY(peek());
  if (c == end_of_input) return std::unexpected(error(text::eof_while_parsing_string));
  return c;
}

Result<int, JsonReadError> JsonTextReader::peek_or_null() {
  const int c = TRY(peek());
  return c == end_of_input ? 0 : c;
}

// ---------------------------------------------------------------------------------------------
// Positions and errors

JsonTextPosition JsonTextReader::position_of_index(std::size_t index) const {
  JsonTextPosition p;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

JsonTextPosition JsonTextReader::position() const {
  if (source_ == nullptr) return position_of_index(index_);
  return JsonTextPosition{line_, column_};
}

JsonTextPosition JsonTextReader::peek_position() const {
  if (source_ == nullptr) return position_of_index(std::min(text_.size(), index_ + 1));
  return JsonTextPosition{line_, column_};
}

std::uint64_t JsonTextReader::byte_offset() const {
  if (source_ == nullptr) return index_;
  return start_of_line_ + column_ - (has_peeked_ ? 1 : 0);
}

JsonReadError JsonTextReader::error(std::string_view message) const {
  const auto p = position();
  return JsonReadError{std::string(message), p.line, p.column};
}

JsonReadError JsonTextReader::peek_error(std::string_view message) const {
  const auto p = peek_position();
  return JsonReadError{std::string(message), p.line, p.column};
}

JsonReadError JsonTextReader::fix_position(JsonReadError err) const {
  if (err.line != 0 || err.stream_failure) return err;
  return error(err.message);
}

// ---------------------------------------------------------------------------------------------
// Literals and numbers

Result<void, JsonReadError> JsonTextReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const int c = TRY(next());
    if (c == end_of_input) return std::unexpected(error(text::eof_while_parsing_value));
    if (c != static_cast<unsigned char>(expected)) return std::unexpected(error(text::expected_ident));
  }
  return {};
}

Result<Json, JsonReadError> JsonTextReader::parse_integer(bool positive) {
  const int first = TRY(next());
  if (first == end_of_input) return std::unexpected(error(text::eof_while_parsing_value));
  std::string digits;
  if (first == '0') {
    // Only one leading zero.
    const int c = TRY(peek_or_null());
    if (is_digit(c)) return std::unexpected(peek_error(text::invalid_number));
    if (c != '.' && c != 'e' && c != 'E') return positive ? Json(std::uint64_t{0}) : Json(-0.0);
  } else if (is_digit(first)) {
    // While the digits fit 64 bits they are their value alone (no leading zero: the decimal
    // text of the value is the digits); past that they are kept as text.
    std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
    bool fits = true;
    for (;;) {
      const int c = TRY(peek_or_null());
      if (!is_digit(c)) break;
      add_integer_digit(significand, fits, digits, c);
      discard();
    }
    const int c = TRY(peek_or_null());
    if (fits && c != '.' && c != 'e' && c != 'E') {
      if (positive) return Json(significand);
      if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        return Json(static_cast<std::int64_t>(0 - significand));
      }
      // Below the signed range: the nearest double (the decimal digits round the same way).
    }
    if (fits) digits = std::to_string(significand);
  } else {
    return std::unexpected(error(text::invalid_number));
  }
  return parse_number_tail(positive, digits);
}

// After the integer digits (`digits`, without leading zeros; empty for a single 0): the fraction
// and exponent, if any, and the nearest double. A literal without either is the integer that
// did not fit 64 bits, or -0.
Result<Json, JsonReadError> JsonTextReader::parse_number_tail(bool positive, std::string& digits) {
  std::int64_t point = static_cast<std::int64_t>(digits.size());
  int c = TRY(peek_or_null());
  if (c == '.') {
    discard();
    bool any = false;
    for (;;) {
      c = TRY(peek_or_null());
      if (!is_digit(c)) break;
      discard();
      any = true;
      if (digits.empty() && c == '0') {
        --point;  // a leading zero of the fraction only moves the point
      } else {
        digits.push_back(static_cast<char>(c));
      }
    }
    if (!any) {
      if (TRY(peek()) != end_of_input) return std::unexpected(peek_error(text::invalid_number));
      return std::unexpected(peek_error(text::eof_while_parsing_value));
    }
  }
  c = TRY(peek_or_null());
  if (c == 'e' || c == 'E') {
    discard();
    bool positive_exp = true;
    c = TRY(peek_or_null());
    if (c == '+' || c == '-') {
      positive_exp = c == '+';
      discard();
    }
    const int d = TRY(next());
    if (d == end_of_input) return std::unexpected(error(text::eof_while_parsing_value));
    if (!is_digit(d)) return std::unexpected(error(text::invalid_number));
    std::int64_t exp = d - '0';
    for (;;) {
      c = TRY(peek_or_null());
      if (!is_digit(c)) break;
      discard();
      exp = exp * 10 + (c - '0');
      if (exp > std::numeric_limits<std::int32_t>::max()) {
        // An exponent beyond 32 bits: infinity is refused at once, anything else is zero.
        const bool zero = digits.find_first_not_of('0') == std::string::npos;
        if (!zero && positive_exp) return std::unexpected(error(text::number_out_of_range));
        while (is_digit(TRY(peek_or_null()))) discard();
        return Json(positive ? 0.0 : -0.0);
      }
    }
    point += positive_exp ? exp : -exp;
  }
  const auto value = digits_to_double(positive, digits, point);
  if (!value) return std::unexpected(error(text::number_out_of_range));
  return Json(*value);
}

// ---------------------------------------------------------------------------------------------
// Strings

Result<std::uint16_t, JsonReadError> JsonTextReader::decode_hex_escape() {
  if (source_ == nullptr && text_.size() - index_ < 4) {
    index_ = text_.size();
    return std::unexpected(error(text::eof_while_parsing_string));
  }
  std::uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_digit_value(static_cast<char>(TRY(next_or_eof())));
    if (v < 0) return std::unexpected(error(text::invalid_escape));
    n = static_cast<std::uint16_t>((n << 4) + v);
  }
  return n;
}

// After a backslash. With `out` null the escape is only checked (no surrogate rules).
Result<void, JsonReadError> JsonTextReader::parse_escape(std::string* out) {
  const int c = TRY(next_or_eof());
  if (c != 'u') {
    const char simple = simple_escape(c);
    if (simple == 0) return std::unexpected(error(text::invalid_escape));
    if (out) out->push_back(simple);
    return {};
  }
  const std::uint16_t n1 = TRY(decode_hex_escape());
  if (out == nullptr) return {};
  if (is_trailing_surrogate(n1)) return std::unexpected(error(text::lone_leading_surrogate));
  if (!is_leading_surrogate(n1)) {
    append_utf8(*out, n1);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (TRY(peek_or_eof()) != '\\') {
    discard();
    return std::unexpected(error(text::unexpected_end_of_hex_escape));
  }
  discard();
  if (TRY(peek_or_eof()) != 'u') {
    discard();
    return std::unexpected(error(text::unexpected_end_of_hex_escape));
  }
  discard();
  const std::uint16_t n2 = TRY(decode_hex_escape());
  if (!is_trailing_surrogate(n2)) return std::unexpected(error(text::lone_leading_surrogate));
  append_surrogate_pair(*out, n1, n2);
  return {};
}

// After the opening quote, up to and including the closing one. With `out` set the text is
// unescaped into it and must be UTF-8; without, escapes and control characters are checked only.
Result<void, JsonReadError> JsonTextReader::parse_str_bytes(std::string* out) {
  // Bytes of the plain runs OR'ed together: a string of ASCII alone, without escapes, is UTF-8
  // by construction and needs no second pass.
  unsigned char seen = 0;
  bool escaped = false;
  if (source_ == nullptr) {
    std::size_t start = index_;
    for (;;) {
      index_ += plain_run(text_.data() + index_, text_.size() - index_, seen);
      if (index_ == text_.size()) return std::unexpected(error(text::eof_while_parsing_string));
      const char c = text_[index_];
      if (c == '"') {
        if (out) out->append(text_.substr(start, index_ - start));
        ++index_;
        break;
      }
      if (c == '\\') {
        if (out) out->append(text_.substr(start, index_ - start));
        ++index_;
        escaped = true;
        TRY(parse_escape(out));
        start = index_;
        continue;
      }
      // Checking only, the position stays before the control character; unescaping passes it.
      if (out) ++index_;
      return std::unexpected(error(text::control_character_in_string));
    }
  } else {
    for (;;) {
      // Plain bytes straight from the buffer; a peeked byte is never pending inside a string.
      if (!has_peeked_) {
        const std::size_t run = buffer_pos_ + plain_run(buffer_.data() + buffer_pos_, buffer_len_ - buffer_pos_, seen);
        if (run > buffer_pos_) {
          if (out) out->append(buffer_.data() + buffer_pos_, run - buffer_pos_);
          column_ += run - buffer_pos_;  // no line feed among them
          buffer_pos_ = run;
          continue;
        }
      }
      const int c = TRY(next_or_eof());
      if (!needs_attention(static_cast<unsigned char>(c))) {
        seen |= static_cast<unsigned char>(c);
        if (out) out->push_back(static_cast<char>(c));
        continue;
      }
      if (c == '"') break;
      if (c == '\\') {
        escaped = true;
        TRY(parse_escape(out));
        continue;
      }
      return std::unexpected(error(text::control_character_in_string));
    }
  }
  if (out && ((seen & 0x80) != 0 || escaped) && !is_valid_utf8(*out)) return std::unexpected(error(text::invalid_unicode_code_point));
  return {};
}

Result<void, JsonReadError> JsonTextReader::parse_string_into(std::string& out) {
  out.clear();
  return parse_str_bytes(&out);
}

Result<std::string, JsonReadError> JsonTextReader::parse_string() {
  std::string out;
  TRY(parse_str_bytes(&out));
  return out;
}

Result<void, JsonReadError> JsonTextReader::ignore_string() { return parse_str_bytes(nullptr); }

// ---------------------------------------------------------------------------------------------
// Containers

Result<void, JsonReadError> JsonTextReader::enter_container() {
  if (remaining_depth_ <= 1) return std::unexpected(peek_error(text::recursion_limit_exceeded));
  --remaining_depth_;
  return {};
}

void JsonTextReader::leave_container() {
  if (remaining_depth_ < depth_limit) ++remaining_depth_;
}

Result<bool, JsonReadError> JsonTextReader::next_element(bool& first) {
  int c = TRY(parse_whitespace());
  if (c == ']') return false;
  if (c == ',' && !first) {
    discard();
    c = TRY(parse_whitespace());
  } else if (c != end_of_input) {
    if (!first) return std::unexpected(peek_error(text::expected_list_comma_or_end));
    first = false;
  } else {
    return std::unexpected(peek_error(text::eof_while_parsing_list));
  }
  if (c == ']') return std::unexpected(peek_error(text::trailing_comma));
  if (c == end_of_input) return std::unexpected(peek_error(text::eof_while_parsing_value));
  return true;
}

Result<bool, JsonReadError> JsonTextReader::key_start(bool& first) {
  int c = TRY(parse_whitespace());
  if (c == '}') return false;
  if (c == ',' && !first) {
    discard();
    c = TRY(parse_whitespace());
  } else if (c != end_of_input) {
    if (!first) return std::unexpected(peek_error(text::expected_object_comma_or_end));
    first = false;
  } else {
    return std::unexpected(peek_error(text::eof_while_parsing_object));
  }
  if (c == '"') {
    discard();
    return true;
  }
  if (c == '}') return std::unexpected(peek_error(text::trailing_comma));
  if (c == end_of_input) return std::unexpected(peek_error(text::eof_while_parsing_value));
  return std::unexpected(peek_error(text::key_must_be_a_string));
}

Result<std::optional<std::string>, JsonReadError> JsonTextReader::next_key(bool& first) {
  if (!TRY(key_start(first))) return std::optional<std::string>();
  return std::optional<std::string>(TRY(parse_string()));
}

Result<std::optional<std::string_view>, JsonReadError> JsonTextReader::next_key_view(bool& first, std::string& scratch) {
  if (!TRY(key_start(first))) return std::optional<std::string_view>();
  if (source_ == nullptr) {
    // A plain ASCII key up to its closing quote is its own text; anything else (an escape, a
    // byte beyond ASCII, a control byte, the end) is read from the same place as parse_string does.
    unsigned char seen = 0;
    const std::size_t run = plain_run(text_.data() + index_, text_.size() - index_, seen);
    if (index_ + run < text_.size() && text_[index_ + run] == '"' && (seen & 0x80) == 0) {
      const std::string_view key = text_.substr(index_, run);
      index_ += run + 1;
      return std::optional<std::string_view>(key);
    }
  }
  TRY(parse_string_into(scratch));
  return std::optional<std::string_view>(scratch);
}

Result<void, JsonReadError> JsonTextReader::parse_object_colon() {
  const int c = TRY(parse_whitespace());
  if (c == ':') {
    discard();
    return {};
  }
  if (c == end_of_input) return std::unexpected(peek_error(text::eof_while_parsing_object));
  return std::unexpected(peek_error(text::expected_colon));
}

Result<void, JsonReadError> JsonTextReader::end_seq() {
  const int c = TRY(parse_whitespace());
  if (c == ']') {
    discard();
    return {};
  }
  if (c == ',') {
    discard();
    const auto after = parse_whitespace();
    if (after && *after == ']') return std::unexpected(peek_error(text::trailing_comma));
    return std::unexpected(peek_error(text::trailing_characters));
  }
  if (c == end_of_input) return std::unexpected(peek_error(text::eof_while_parsing_list));
  return std::unexpected(peek_error(text::trailing_characters));
}

Result<void, JsonReadError> JsonTextReader::end_map() {
  const int c = TRY(parse_whitespace());
  if (c == '}') {
    discard();
    return {};
  }
  if (c == ',') return std::unexpected(peek_error(text::trailing_comma));
  if (c == end_of_input) return std::unexpected(peek_error(text::eof_while_parsing_object));
  return std::unexpected(peek_error(text::trailing_characters));
}

// ---------------------------------------------------------------------------------------------
// Values

// '[' or '{' peeked; the container is built in `slot`. The depth budget bounds the recursion
// through parse_value_into.
//
// An array's elements wait on one stack shared by every open array, so each array is given its
// storage once, at its full size. An object's members are read into their place in the object;
// they go in after the last member when their keys come in byte order, as they do in every text
// the writers make, and only a key out of order (or repeated) looks up its place.
Result<void, JsonReadError> JsonTextReader::parse_container(int open, Json& slot) {
  TRY(enter_container());
  discard();
  slot = open == '[' ? Json::array() : Json::object();
  bool first = true;
  Result<void, JsonReadError> body;
  if (open == '[') {
    const std::size_t base = elements_.size();
    for (;;) {
      const auto more = next_element(first);
      if (!more) {
        body = std::unexpected(more.error());
        break;
      }
      if (!*more) break;
      Json element;
      body = parse_value_into(element);
      if (!body) break;
      elements_.push_back(std::move(element));
    }
    if (body) {
      auto& array = *slot.get_ptr<Json::array_t*>();
      array.reserve(elements_.size() - base);
      std::move(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(), std::back_inserter(array));
    }
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end());
  } else {
    auto& object = *slot.get_ptr<Json::object_t*>();
    for (;;) {
      auto key = next_key(first);
      if (!key) {
        body = std::unexpected(key.error());
        break;
      }
      if (!*key) break;
      if (auto colon = parse_object_colon(); !colon) {
        body = std::unexpected(colon.error());
        break;
      }
      // A repeated key's place is reused: the last value read wins.
      body = parse_value_into(object.try_emplace(object.end(), std::move(**key))->second);
      if (!body) break;
    }
  }
  leave_container();
  if (!body) return std::unexpected(fix_position(std::move(body).error()));
  return open == '[' ? end_seq() : end_map();
}

Result<void, JsonReadError> JsonTextReader::parse_value_into(Json& slot) {
  const int c = TRY(parse_whitespace());
  switch (c) {
    case end_of_input:
      return std::unexpected(peek_error(text::eof_while_parsing_value));
    case 'n':
      discard();
      TRY(parse_ident("ull"));
      slot = nullptr;
      return {};
    case 't':
      discard();
      TRY(parse_ident("rue"));
      slot = true;
      return {};
    case 'f':
      discard();
      TRY(parse_ident("alse"));
      slot = false;
      return {};
    case '-':
      discard();
      slot = TRY(parse_integer(false));
      return {};
    case '"': {
      discard();
      std::string text;
      TRY(parse_str_bytes(&text));
      slot = std::move(text);
      return {};
    }
    case '[':
    case '{':
      return parse_container(c, slot);
    default:
      if (is_digit(c)) {
        slot = TRY(parse_integer(true));
        return {};
      }
      return std::unexpected(peek_error(text::expected_value));
  }
}

Result<Json, JsonReadError> JsonTextReader::parse_value() {
  Json value;
  if (source_ == nullptr) {
    QuickValue quick(text_, index_, remaining_depth_);
    if (quick.read(value)) {
      index_ = static_cast<std::size_t>(quick.at() - text_.data());
      return value;
    }
    value = Json();
  }
  TRY(parse_value_into(value));
  return value;
}

// Scalars are read by parse_value; what differs here is a container (left unread) and the bytes
// parse_value would skip or report as the end of input.
Result<Json, JsonReadError> JsonTextReader::peek_unexpected() {
  const int c = TRY(peek_or_null());
  if (c == '[') return Json::array();
  if (c == '{') return Json::object();
  if (c == 0 || c == ' ' || c == '\n' || c == '\t' || c == '\r') return std::unexpected(peek_error(text::expected_value));
  return parse_value();
}

Result<void, JsonReadError> JsonTextReader::ignore_integer() {
  int first = TRY(next());
  if (first == end_of_input) first = 0;
  if (first == '0') {
    if (is_digit(TRY(peek_or_null()))) return std::unexpected(peek_error(text::invalid_number));
  } else if (first >= '1' && first <= '9') {
    while (is_digit(TRY(peek_or_null()))) discard();
  } else {
    return std::unexpected(error(text::invalid_number));
  }
  const int c = TRY(peek_or_null());
  if (c == '.') return ignore_decimal();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

Result<void, JsonReadError> JsonTextReader::ignore_decimal() {
  discard();
  bool any = false;
  while (is_digit(TRY(peek_or_null()))) {
    discard();
    any = true;
  }
  if (!any) return std::unexpected(peek_error(text::invalid_number));
  const int c = TRY(peek_or_null());
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

Result<void, JsonReadError> JsonTextReader::ignore_exponent() {
  discard();
  const int sign = TRY(peek_or_null());
  if (sign == '+' || sign == '-') discard();
  const int first = TRY(next());
  if (!is_digit(first)) return std::unexpected(error(text::invalid_number));
  while (is_digit(TRY(peek_or_null()))) discard();
  return {};
}

// Iterative: the open containers are kept as a byte stack, so any depth is checked safely.
Result<void, JsonReadError> JsonTextReader::ignore_value() {
  std::string stack;
  int enclosing = 0;  // the container just opened and not yet on the stack
  for (;;) {
    const int peek = TRY(parse_whitespace());
    int frame = 0;
    switch (peek) {
      case end_of_input:
        return std::unexpected(peek_error(text::eof_while_parsing_value));
      case 'n':
        discard();
        TRY(parse_ident("ull"));
        break;
      case 't':
        discard();
        TRY(parse_ident("rue"));
        break;
      case 'f':
        discard();
        TRY(parse_ident("alse"));
        break;
      case '-':
        discard();
        TRY(ignore_integer());
        break;
      case '"':
        discard();
        TRY(ignore_string());
        break;
      case '[':
      case '{':
        if (enclosing != 0) stack.push_back(static_cast<char>(enclosing));
        enclosing = 0;
        discard();
        frame = peek;
        break;
      default:
        if (is_digit(peek)) {
          TRY(ignore_integer());
          break;
        }
        return std::unexpected(peek_error(text::expected_value));
    }

    bool accept_comma;
    if (frame != 0) {
      accept_comma = false;
    } else if (enclosing != 0) {
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else if (!stack.empty()) {
      accept_comma = true;
      frame = static_cast<unsigned char>(stack.back());
      stack.pop_back();
    } else {
      return {};
    }

    for (;;) {
      const int c = TRY(parse_whitespace());
      if (c == ',' && accept_comma) {
        discard();
        break;
      }
      const bool closes = (c == ']' && frame == '[') || (c == '}' && frame == '{');
      if (!closes) {
        if (c == end_of_input) {
          return std::unexpected(
              peek_error(frame == '[' ? text::eof_while_parsing_list : text::eof_while_parsing_object));
        }
        if (accept_comma) {
          return std::unexpected(peek_error(frame == '[' ? text::expected_list_comma_or_end
                                                         : text::expected_object_comma_or_end));
        }
        break;
      }
      discard();
      if (stack.empty()) return {};
      frame = static_cast<unsigned char>(stack.back());
      stack.pop_back();
      accept_comma = true;
    }

    if (frame == '{') {
      const int q = TRY(parse_whitespace());
      if (q == end_of_input) return std::unexpected(peek_error(text::eof_while_parsing_object));
      if (q != '"') return std::unexpected(peek_error(text::key_must_be_a_string));
      discard();
      TRY(ignore_string());
      const int colon = TRY(parse_whitespace());
      if (colon == end_of_input) return std::unexpected(peek_error(text::eof_while_parsing_object));
      if (colon != ':') return std::unexpected(peek_error(text::expected_colon));
      discard();
    }
    enclosing = frame;
  }
}

Result<void, JsonReadError> JsonTextReader::end() {
  if (TRY(parse_whitespace()) != end_of_input) return std::unexpected(peek_error(text::trailing_characters));
  return {};
}

Result<Json, JsonReadError> parse_json_text(std::string_view text) {
  JsonTextReader reader(text);
  Json value = TRY(reader.parse_value());
  TRY(reader.end());
  return value;
}

Result<Json, JsonReadError> parse_json_stream(ByteSource& source) {
  JsonTextReader reader(source);
  Json value = TRY(reader.parse_value());
  TRY(reader.end());
  return value;
}

}  // namespace vornakel::support
