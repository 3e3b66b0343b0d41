/*
 * Edits one server entry in a TOML configuration while leaving the rest of the text as written.
 * Parser reads the whole text into a tree of Node objects whose ranges are byte offsets into that
 * same text. merge_mcp_entry_toml and remove_toml_entry walk the tree to `mcp_servers` and the
 * entry, then change the text at those ranges; the tree itself is never written out. The offsets
 * hold only for the text that was parsed, so an edit must finish with one tree before it alters
 * the text, or work from the back.
 */
#include "desktop/mcp_config/format/toml_document.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/json_text.hpp"
#include "support/utf8.hpp"
#include "support/ascii.hpp"

namespace vornakel::desktop::mcp_config {

namespace {

// Half-open byte offsets into the parsed text; equal ends mark a point for insertion.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Node;

// A member of an inline table as written: from its key to the end of its value.
struct InlineMember {
  // The first part of the key alone: `a.b = 1` gives "a". Several members can share it, as in `{
  // a.b = 1, a.c = 2 }`.
  std::string first_key;
  Range span;
};

// One type stands for every kind of value, and `kind` decides which of the fields below mean
// anything. Each node is held by a unique_ptr, so raw pointers to it stay valid while the vectors
// around it grow.
struct Node {
  enum class Kind { table, array_of_tables, array, string, scalar };
  // How a table came to be: named on the way to a header, by its own header, by a dotted key,
  // or as an inline table (closed once written).
  enum class Origin { implicit, header, dotted, inline_table };

  Kind kind = Kind::scalar;
  Origin origin = Origin::implicit;
  // Owns the child nodes and keeps them in the order they were first named.
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> children;
  // Finds the nodes owned by `children` by name; both are filled together in add_child.
  std::unordered_map<std::string, Node*> index;
  std::vector<std::unique_ptr<Node>> elements;  // arrays and arrays of tables
  std::string text;                             // decoded string value
  Range span;                                   // value text (strings, arrays, inline tables)
  // One table can collect several ranges, since each line of dotted keys that passes through it
  // adds one. A table only named on the way to another header has none.
  std::vector<Range> definitions;               // header sections and key/value lines in standard tables
  std::vector<InlineMember> members;            // inline tables

  Node* child(const std::string& key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
  }
  // The caller must have checked that the key is free: emplace would keep the old index entry
  // while `children` gained a second node.
  Node* add_child(const std::string& key, std::unique_ptr<Node> node) {
    Node* raw = node.get();
    children.emplace_back(key, std::move(node));
    index.emplace(key, raw);
    return raw;
  }
  bool is_table() const { return kind == Kind::table; }
};

std::unique_ptr<Node> new_table(Node::Origin origin) {
  auto node = std::make_unique<Node>();
  node->kind = Node::Kind::table;
  node->origin = origin;
  return node;
}

struct ParseFailure {};

// Reads the text once from front to back, with pos_ as the cursor shared by all methods. A method
// that fails leaves the cursor and the tree as they are, since a failure ends the whole parse and
// the tree is dropped.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<std::unique_ptr<Node>> parse() {
    // Checked first, so the byte checks further on need only refuse control characters and can let
    // every byte from 0x80 up pass.
    if (!support::is_valid_utf8(text_)) return std::nullopt;
    auto root = new_table(Node::Origin::header);
    root_ = root.get();
    current_ = root_;
    // The byte order mark is stepped over, not cut off, so offsets still fit the text as given.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    if (!document()) return std::nullopt;
    return root;
  }

 private:
  bool document() {
    while (pos_ < text_.size()) {
      // Taken before the white space is skipped, so a line's indentation belongs to its range and
      // goes when the line is removed.
      const std::size_t line_start = pos_;
      skip_ws();
      const int c = peek();
      // A carriage return is let through only to end_of_line, which refuses it unless a line feed
      // follows.
      if (c == '#' || c == '\n' || c == '\r' || c == -1) {
        // blank or comment line
      } else if (c == '[') {
        if (!table_header(line_start)) return false;
        // The header has already consumed its own line break.
        continue;
      } else {
        std::vector<Node*> path_nodes;
        if (!keyval(*current_, path_nodes)) return false;
        if (!end_of_line()) return false;
        const Range line{line_start, pos_};
        // Each node along the key gets the whole line: `a.b.c = 1` adds it to a, b and c. An entry
        // written as two dotted lines thus knows both of them.
        for (Node* node : path_nodes) node->definitions.push_back(line);
        // The section grows only when a key line has been read. Comments between two keys fall
        // inside it, while those after the last key stay outside and outlive a removal.
        if (section_ != nullptr) section_->definitions.back().end = pos_;
        continue;
      }
      if (!end_of_line()) return false;
    }
    return true;
  }

  // Trailing white space, an optional comment and the line break (or the end of the text).
  bool end_of_line() {
    skip_ws();
    if (peek() == '#') {
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != '\n') {
        if (text_[pos_] == '\r') {
          // Within a comment a carriage return is accepted only as part of a CRLF.
          if (at("\r\n")) break;
          return false;
        }
        if (!comment_byte_ok(static_cast<unsigned char>(text_[pos_]))) return false;
        ++pos_;
      }
    }
    return newline_or_end();
  }

  // The end of the text counts as a line end, so the last line needs no break.
  bool newline_or_end() {
    if (pos_ >= text_.size()) return true;
    if (text_[pos_] == '\n') {
      ++pos_;
      return true;
    }
    if (at("\r\n")) {
      pos_ += 2;
      return true;
    }
    return false;
  }

  static bool comment_byte_ok(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

  bool table_header(std::size_t line_start) {
    // The double bracket is tested first because a single one would match it too.
    const bool array = at("[[");
    pos_ += array ? 2 : 1;
    skip_ws();
    std::vector<std::string> key;
    if (!dotted_key(key)) return false;
    skip_ws();
    if (array ? !at("]]") : !at("]")) return false;
    pos_ += array ? 2 : 1;
    Node* table = root_;
    // Walks to the parent of the named table, creating what is missing: `[a.b.c]` makes a and b as
    // implicit tables. An existing inline table cannot be entered.
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      Node* next = table->child(key[i]);
      if (next == nullptr) {
        next = table->add_child(key[i], new_table(Node::Origin::implicit));
      } else if (next->kind == Node::Kind::array_of_tables) {
        // A header below an array of tables belongs to its newest element. The list is never
        // empty, because it gets its first element in the same call that creates it.
        next = next->elements.back().get();
      } else if (!next->is_table() || next->origin == Node::Origin::inline_table) {
        return false;
      }
      table = next;
    }
    Node* existing = table->child(key.back());
    Node* target = nullptr;
    if (array) {
      if (existing == nullptr) {
        auto list = std::make_unique<Node>();
        list->kind = Node::Kind::array_of_tables;
        existing = table->add_child(key.back(), std::move(list));
      } else if (existing->kind != Node::Kind::array_of_tables) {
        return false;
      }
      existing->elements.push_back(new_table(Node::Origin::header));
      target = existing->elements.back().get();
    } else {
      if (existing == nullptr) {
        target = table->add_child(key.back(), new_table(Node::Origin::header));
      } else if (existing->is_table() && existing->origin == Node::Origin::implicit) {
        // A table named only in passing may get its own header once: `[a.b]` and then `[a]` is
        // accepted, a second `[a]` is not.
        existing->origin = Node::Origin::header;
        target = existing;
      } else {
        return false;
      }
    }
    if (!end_of_line()) return false;
    // Recorded after the line end was read, so the range includes the line break.
    target->definitions.push_back(Range{line_start, pos_});
    // current_ receives the keys that follow and section_ the growth of their range. Before the
    // first header current_ is the root while section_ is null, as the root has no section.
    current_ = target;
    section_ = target;
    return true;
  }

  // key = value into `table`; the nodes along the key's path are returned for their ranges.
  bool keyval(Node& table, std::vector<Node*>& path_nodes) {
    std::vector<std::string> key;
    if (!dotted_key(key)) return false;
    skip_ws();
    if (peek() != '=') return false;
    ++pos_;
    skip_ws();
    Node* owner = &table;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      // Dotted keys may extend only tables that dotted keys made: `a.b = 1` and then `a.c = 2` is
      // fine, but reaching into a table with its own header is refused.
      Node* next = owner->child(key[i]);
      if (next == nullptr) {
        next = owner->add_child(key[i], new_table(Node::Origin::dotted));
      } else if (!next->is_table() || next->origin != Node::Origin::dotted) {
        return false;
      }
      path_nodes.push_back(next);
      owner = next;
    }
    // A name given twice in one table makes the document invalid, whatever the second value is.
    if (owner->child(key.back()) != nullptr) return false;
    auto value = this->value();
    if (!value) return false;
    // The value's node comes last in the path and the node of the first key part comes first;
    // find_first_key relies on the latter.
    path_nodes.push_back(owner->add_child(key.back(), std::move(*value)));
    return true;
  }

  bool dotted_key(std::vector<std::string>& key) {
    while (true) {
      auto part = simple_key();
      if (!part) return false;
      key.push_back(std::move(*part));
      skip_ws();
      // The white space after a part is already skipped here, so `a . b` reads like `a.b` and the
      // caller finds the cursor at the next sign.
      if (peek() != '.') return true;
      ++pos_;
      skip_ws();
    }
  }

  std::optional<std::string> simple_key() {
    const int c = peek();
    if (c == '"') {
      // Multi-line strings cannot be keys, though an empty quoted key can.
      if (at("\"\"\"")) return std::nullopt;
      return basic_string();
    }
    if (c == '\'') {
      if (at("'''")) return std::nullopt;
      return literal_string();
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_bare_key_char(text_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  static bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  std::optional<std::unique_ptr<Node>> value() {
    auto node = std::make_unique<Node>();
    // The span starts at the value's first byte and ends right after its last, so replacing it
    // leaves a trailing comment in place.
    node->span.begin = pos_;
    const int c = peek();
    if (c == '"' || c == '\'') {
      std::optional<std::string> text;
      if (c == '"') {
        // Three quotes must be looked for first, or they would read as an empty string with a
        // stray quote behind it.
        text = at("\"\"\"") ? multiline_basic_string() : basic_string();
      } else {
        text = at("'''") ? multiline_literal_string() : literal_string();
      }
      if (!text) return std::nullopt;
      node->kind = Node::Kind::string;
      node->text = std::move(*text);
    } else if (c == '[') {
      if (!array(*node)) return std::nullopt;
    } else if (c == '{') {
      if (!inline_table(*node)) return std::nullopt;
    } else if (at("true") || at("false")) {
      // Only the beginning is matched. In `trueish` the rest is left over and fails in the caller,
      // which expects a separator or the line's end.
      pos_ += at("true") ? 4 : 5;
      // Scalars keep no decoded value, because the edits need only know that they are not strings,
      // arrays or tables.
      node->kind = Node::Kind::scalar;
    } else {
      if (!number_or_date()) return std::nullopt;
      node->kind = Node::Kind::scalar;
    }
    node->span.end = pos_;
    return node;
  }

  bool array(Node& node) {
    node.kind = Node::Kind::array;
    ++pos_;
    // Arrays and inline tables share this count, which bounds the recursion through value(): 128
    // nested levels pass and the next one fails. It is not lowered on failure, as the parse is
    // over then.
    if (++depth_ > max_depth) return false;
    while (true) {
      if (!skip_array_space()) return false;
      // Testing at the top of each round accepts both an empty array and a comma after the last
      // element, as in `[1, 2, ]`.
      if (peek() == ']') break;
      auto element = value();
      if (!element) return false;
      node.elements.push_back(std::move(*element));
      if (!skip_array_space()) return false;
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != ']') return false;
      break;
    }
    ++pos_;
    --depth_;
    return true;
  }

  // White space, line breaks and comments between array elements.
  bool skip_array_space() {
    while (true) {
      skip_ws();
      const int c = peek();
      if (c == '#' || c == '\n' || c == '\r') {
        if (!end_of_line()) return false;
        // end_of_line also succeeds at the end of the text, which here means that the array was
        // never closed.
        if (pos_ >= text_.size()) return false;
        continue;
      }
      return true;
    }
  }

  bool inline_table(Node& node) {
    node.kind = Node::Kind::table;
    node.origin = Node::Origin::inline_table;
    ++pos_;
    if (++depth_ > max_depth) return false;
    skip_ws();
    // The empty table is handled before the loop because a comma must be followed by another key:
    // `{ a = 1, }` is refused. Only spaces and tabs are skipped around members, so they cannot be
    // spread over lines.
    if (peek() == '}') {
      ++pos_;
      --depth_;
      return true;
    }
    while (true) {
      skip_ws();
      const std::size_t begin = pos_;
      std::vector<Node*> path_nodes;
      if (!keyval(node, path_nodes)) return false;
      // keyval stops right after the value, so the range holds neither the comma nor the blanks
      // around the member.
      node.members.push_back(InlineMember{find_first_key(node, path_nodes), Range{begin, pos_}});
      skip_ws();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != '}') return false;
      break;
    }
    ++pos_;
    --depth_;
    // Dotted keys inside an inline table made tables that are closed with it.
    close_tables(node);
    return true;
  }

  // The path holds nodes without their names, so the name is found by comparing pointers among the
  // table's direct children.
  static std::string find_first_key(const Node& table, const std::vector<Node*>& path_nodes) {
    for (const auto& [key, child] : table.children) {
      if (child.get() == path_nodes.front()) return key;
    }
    return {};
  }

  // Only tables from dotted keys need the change; a nested inline table already closed its own
  // when it was read.
  static void close_tables(Node& node) {
    for (auto& [key, child] : node.children) {
      if (child->is_table() && child->origin == Node::Origin::dotted) {
        child->origin = Node::Origin::inline_table;
        close_tables(*child);
      }
    }
  }

  std::optional<std::string> basic_string() {
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) return std::nullopt;
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        if (!escape(out)) return std::nullopt;
        continue;
      }
      // A line break is below 0x20 and so is refused here, which keeps this kind of string on one
      // line.
      if (!string_byte_ok(c)) return std::nullopt;
      out += static_cast<char>(c);
      ++pos_;
    }
  }

  std::optional<std::string> literal_string() {
    ++pos_;
    const std::size_t start = pos_;
    while (true) {
      if (pos_ >= text_.size()) return std::nullopt;
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '\'') break;
      if (!string_byte_ok(c)) return std::nullopt;
      ++pos_;
    }
    // Literal strings have no escapes, so the content is copied as one slice.
    std::string out(text_.substr(start, pos_ - start));
    ++pos_;
    return out;
  }

  std::optional<std::string> multiline_basic_string() {
    pos_ += 3;
    skip_first_newline();
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) return std::nullopt;
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      // One or two quotes in a row are ordinary content; only three start the end of the string.
      if (c == '"' && at("\"\"\"")) {
        return close_multiline(out, '"');
      }
      if (c == '\\') {
        // A backslash at the end of a line swallows the line break and the white space after it.
        std::size_t look = pos_ + 1;
        while (look < text_.size() && (text_[look] == ' ' || text_[look] == '\t')) ++look;
        // The look ahead does not move pos_. When no line break follows the blanks, the backslash
        // goes to escape(), which refuses one followed by a space.
        if (look < text_.size() && (text_[look] == '\n' || text_.substr(look).starts_with("\r\n"))) {
          pos_ = look;
          while (pos_ < text_.size()) {
            if (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n') {
              ++pos_;
            } else if (at("\r\n")) {
              pos_ += 2;
            } else {
              break;
            }
          }
          continue;
        }
        if (!escape(out)) return std::nullopt;
        continue;
      }
      if (!multiline_byte(out)) return std::nullopt;
    }
  }

  std::optional<std::string> multiline_literal_string() {
    pos_ += 3;
    skip_first_newline();
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) return std::nullopt;
      if (at("'''")) return close_multiline(out, '\'');
      if (!multiline_byte(out)) return std::nullopt;
    }
  }

  // At three closing quotes: up to two more quotes belong to the content.
  std::optional<std::string> close_multiline(std::string& out, char quote) {
    std::size_t count = 0;
    while (pos_ + count < text_.size() && text_[pos_ + count] == quote) ++count;
    // Three to five quotes can stand here: four leave one quote in the content, five leave two,
    // and six are an error.
    if (count > 5) return std::nullopt;
    out.append(count - 3, quote);
    pos_ += count;
    return std::move(out);
  }

  // Line breaks are kept as written, so a CRLF in the text stays a CRLF in the value. The caller
  // has checked that a byte is left to read.
  bool multiline_byte(std::string& out) {
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '\n') {
      out += '\n';
      ++pos_;
      return true;
    }
    if (at("\r\n")) {
      out += "\r\n";
      pos_ += 2;
      return true;
    }
    if (!string_byte_ok(c)) return false;
    out += static_cast<char>(c);
    ++pos_;
    return true;
  }

  // A line break directly after the opening quotes is not part of the content.
  void skip_first_newline() {
    if (peek() == '\n') {
      ++pos_;
    } else if (at("\r\n")) {
      pos_ += 2;
    }
  }

  static bool string_byte_ok(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

  // Expects the cursor on the backslash and, on success, leaves it behind the whole sequence.
  bool escape(std::string& out) {
    ++pos_;
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    switch (c) {
      case 'b': out += '\b'; return true;
      case 't': out += '\t'; return true;
      case 'n': out += '\n'; return true;
      case 'f': out += '\f'; return true;
      case 'r': out += '\r'; return true;
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case 'u':
      case 'U': {
        const std::size_t digits = c == 'u' ? 4 : 8;
        if (pos_ + digits > text_.size()) return false;
        char32_t scalar = 0;
        for (std::size_t i = 0; i < digits; ++i) {
          const char h = text_[pos_ + i];
          const int v = support::hex_digit_value(h);
          if (v < 0) return false;
          scalar = scalar * 16 + static_cast<char32_t>(v);
        }
        pos_ += digits;
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return false;
        support::utf8_append(out, scalar);
        return true;
      }
      default:
        return false;
    }
  }

  // Integers, floats, dates and times: the token is read whole, then checked.
  bool number_or_date() {
    const std::size_t start = pos_;
    auto token_char = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '+' ||
             c == '-' || c == '.' || c == ':';
    };
    while (pos_ < text_.size() && token_char(text_[pos_])) ++pos_;
    // A date and a time may be parted by one space.
    if (pos_ - start == 10 && is_date(text_.substr(start, 10)) && pos_ + 3 < text_.size() && text_[pos_] == ' ' &&
        is_digit(text_[pos_ + 1]) && is_digit(text_[pos_ + 2]) && text_[pos_ + 3] == ':') {
      // Reached for `1979-05-27 07:32:00`: the space is taken into the token. A date followed by a
      // space and a comment stays a date on its own.
      ++pos_;
      while (pos_ < text_.size() && token_char(text_[pos_])) ++pos_;
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    // Only the form is checked; no number or date is computed.
    return !token.empty() && (is_integer(token) || is_float(token) || is_date_time(token));
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Digits of `accept`, single underscores only between two of them.
  template <class Accept>
  static bool digit_run(std::string_view text, Accept accept) {
    // Since the last character must be a digit, an underscore is never last and text[i + 1] below
    // stays inside the text. `1_000` passes, while `_1`, `1_` and `1__0` do not.
    if (text.empty() || !accept(text.front()) || !accept(text.back())) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '_') {
        if (!accept(text[i + 1])) return false;
      } else if (!accept(text[i])) {
        return false;
      }
    }
    return true;
  }

  static bool is_decimal_integer(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    // Zero stands alone, with or without a sign; any other number with a leading zero, such as
    // `007`, is refused.
    if (text == "0") return true;
    return !text.empty() && text.front() != '0' && digit_run(text, is_digit);
  }

  static bool is_integer(std::string_view text) {
    // A prefix needs at least one digit after it and allows no sign: `0xff` passes, but `+0xff`
    // falls through to the decimal check and fails on its leading zero.
    if (text.size() > 2 && text[0] == '0') {
      const std::string_view digits = text.substr(2);
      switch (text[1]) {
        case 'x':
          return digit_run(digits, [](char c) {
            return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
          });
        case 'o':
          return digit_run(digits, [](char c) { return c >= '0' && c <= '7'; });
        case 'b':
          return digit_run(digits, [](char c) { return c == '0' || c == '1'; });
        default:
          break;
      }
    }
    return is_decimal_integer(text);
  }

  static bool is_float(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (body == "inf" || body == "nan") return true;
    const std::size_t exp = text.find_first_of("eE");
    // Without an exponent `exp` is npos and the mantissa is the whole text. `6.02e-23` splits into
    // the integer part "6", the fraction "02" and the exponent "23".
    const std::string_view mantissa = text.substr(0, exp);
    const std::size_t dot = mantissa.find('.');
    if (exp == std::string_view::npos && dot == std::string_view::npos) return false;
    // The integer part follows the rules for integers, so `01.5` is refused, while the fraction
    // and the exponent may start with zeros. Both sides of the dot need digits, so `1.` and `.5`
    // fail too.
    if (!is_decimal_integer(mantissa.substr(0, dot))) return false;
    if (dot != std::string_view::npos && !digit_run(mantissa.substr(dot + 1), is_digit)) return false;
    if (exp != std::string_view::npos) {
      std::string_view e = text.substr(exp + 1);
      if (!e.empty() && (e.front() == '+' || e.front() == '-')) e.remove_prefix(1);
      if (!digit_run(e, is_digit)) return false;
    }
    return true;
  }

  // `value` is meaningful only when the result is true.
  static bool fixed_digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (!is_digit(text[i])) return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  }

  static bool is_date(std::string_view text) {
    int year = 0, month = 0, day = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    if (!fixed_digits(text, 0, 4, year) || !fixed_digits(text, 5, 2, month) || !fixed_digits(text, 8, 2, day)) {
      return false;
    }
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it is used as an index. February counts as 29 days here, and the
    // leap year test below settles the rest: 2024-02-29 and 2000-02-29 pass, 1900-02-29 does not.
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
  }

  // HH:MM:SS with an optional fraction; `rest` receives what follows.
  static bool is_time(std::string_view text, std::string_view& rest) {
    int hour = 0, minute = 0, second = 0;
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') return false;
    if (!fixed_digits(text, 0, 2, hour) || !fixed_digits(text, 3, 2, minute) || !fixed_digits(text, 6, 2, second)) {
      return false;
    }
    // Second 60 is accepted for leap seconds.
    if (hour > 23 || minute > 59 || second > 60) return false;
    std::size_t end = 8;
    if (end < text.size() && text[end] == '.') {
      ++end;
      const std::size_t first = end;
      while (end < text.size() && is_digit(text[end])) ++end;
      // A dot must be followed by at least one digit.
      if (end == first) return false;
    }
    rest = text.substr(end);
    return true;
  }

  static bool is_date_time(std::string_view text) {
    std::string_view rest;
    // A colon at this place marks a time without a date, which cannot carry an offset, so nothing
    // may follow it.
    if (text.size() >= 8 && text[2] == ':') return is_time(text, rest) && rest.empty();
    if (text.size() < 10 || !is_date(text.substr(0, 10))) return false;
    if (text.size() == 10) return true;
    const char sep = text[10];
    if (sep != 'T' && sep != 't' && sep != ' ') return false;
    // What follows the separator may be empty or short; is_time checks the length before it looks
    // at single characters.
    if (!is_time(text.substr(11), rest)) return false;
    if (rest.empty() || rest == "Z" || rest == "z") return true;
    int hour = 0, minute = 0;
    // An offset has exactly six characters, as in `+09:00`.
    return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' &&
           fixed_digits(rest, 1, 2, hour) && fixed_digits(rest, 4, 2, minute) && hour <= 23 && minute <= 59;
  }

  // Line breaks are left alone, since they end a key/value line and callers must see them.
  void skip_ws() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // The cast keeps high bytes positive, so no byte can be mistaken for the -1 that marks the end.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  // At the end of the text the rest is empty and nothing matches; a cursor beyond the end would
  // make substr throw.
  bool at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  static constexpr int max_depth = 128;

  // Not owned: the text must outlive the parser.
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  Node* root_ = nullptr;
  Node* current_ = nullptr;
  Node* section_ = nullptr;  // the table whose header section is being read
};

std::unexpected<std::string> unreadable() { return std::unexpected(std::string(message::unreadable_config)); }
std::unexpected<std::string> foreign() { return std::unexpected(std::string(message::foreign_entry)); }

// JSON's string escapes are all TOML escapes too; the one byte TOML also wants escaped, DEL,
// never reaches an entry (the launch path check refuses control characters).
void append_toml_string(std::string& out, std::string_view text) { support::append_json_string(out, text); }

std::string toml_args_text(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out += ", ";
    append_toml_string(out, args[i]);
  }
  out += ']';
  return out;
}

std::string toml_inline_entry_text(const McpServerEntry& entry) {
  // The name is written as a bare key, so it may hold only letters, digits, underscores and
  // hyphens.
  std::string out = std::string(entry_name) + " = { command = ";
  append_toml_string(out, entry.command);
  out += ", args = ";
  out += toml_args_text(entry.args);
  out += " }";
  return out;
}

// The file's own line break: CRLF when its first line ends so.
std::string_view newline_of(std::string_view text) {
  // Only the first line break is looked at; text without one gets LF.
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// An empty range inserts without removing anything.
std::string splice(std::string_view text, Range range, std::string_view replacement) {
  std::string out(text.substr(0, range.begin));
  out += replacement;
  out += text.substr(range.end);
  return out;
}

// A new table goes at the end, parted from what is there by one empty line.
std::string append_table(std::string_view text, const McpServerEntry& entry) {
  const std::string_view newline = newline_of(text);
  std::string out(text);
  // Content starts after a byte order mark, so a file holding nothing else counts as empty and
  // gets no line break before the table.
  std::size_t body = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (out.size() > body) {
    if (!out.ends_with('\n')) out += newline;
    // After `a = 1` with its line break one more is added. None is added when the text already
    // ends in an empty line or consists of a single line break.
    if (!out.ends_with(std::string(newline) + std::string(newline)) && out.size() - body > newline.size()) {
      out += newline;
    }
  }
  out += toml_entry_table_text(entry, newline);
  return out;
}

// The inline table's text with only the members `keep` accepts, each kept member followed by
// the separator that followed it as written.
template <class Keep>
std::string filter_inline_members(std::string_view text, const Node& table, Keep keep) {
  const Range span = table.span;
  // There must be at least one member, because the first and last are used without a check.
  const auto& members = table.members;
  std::string out = "{";
  out += text.substr(span.begin + 1, members.front().span.begin - span.begin - 1);
  bool first = true;
  std::string separator;  // what followed the previous kept member
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!keep(members[i])) continue;
    if (!first) out += separator;
    out += text.substr(members[i].span.begin, members[i].span.end - members[i].span.begin);
    // Dropping b from `{ a = 1, b = 2, c = 3 }` joins a and c with the separator that followed a,
    // giving `{ a = 1, c = 3 }`. The fallback for the last member is never written, as no member
    // comes after it.
    separator = i + 1 < members.size()
                     ? std::string(text.substr(members[i].span.end, members[i + 1].span.begin - members[i].span.end))
                     : std::string(", ");
    first = false;
  }
  // The blanks before the closing brace are kept even when the last member is dropped; span.end -
  // 1 is the brace itself.
  out += text.substr(members.back().span.end, span.end - 1 - members.back().span.end);
  out += '}';
  return out;
}

}  // namespace

std::string toml_entry_table_text(const McpServerEntry& entry, std::string_view newline) {
  std::string out = "[mcp_servers.";
  out += entry_name;
  out += ']';
  out += newline;
  out += "command = ";
  append_toml_string(out, entry.command);
  out += newline;
  out += "args = ";
  out += toml_args_text(entry.args);
  out += newline;
  return out;
}

Result<MergeOutcome, std::string> merge_mcp_entry_toml(const McpServerEntry& entry, std::string_view text) {
  auto root = Parser(text).parse();
  if (!root) return unreadable();
  const Node* servers = (*root)->child("mcp_servers");
  if (servers == nullptr) return MergeOutcome{McpEntryMerge::added, append_table(text, entry)};
  // A plain value or an array of tables under this name offers no place for an entry.
  if (!servers->is_table()) return unreadable();
  const Node* existing = servers->child(std::string(entry_name));
  if (existing == nullptr) {
    // A header at the end of the file can add to any table that is not inline, so the existing
    // lines need no change. An inline table is closed and has to be edited between its braces.
    if (servers->origin != Node::Origin::inline_table) {
      return MergeOutcome{McpEntryMerge::added, append_table(text, entry)};
    }
    const Range span = servers->span;
    const std::string member = toml_inline_entry_text(entry);
    if (servers->members.empty()) {
      const std::string_view inside = text.substr(span.begin + 1, span.end - span.begin - 2);
      // Without members only blanks can stand between the braces, so `{}` and `{ }` both end up
      // with one space on either side of the new member.
      const std::string filled = inside.empty() ? " " + member + " " : std::string(inside) + member + " ";
      return MergeOutcome{McpEntryMerge::added, splice(text, Range{span.begin + 1, span.end - 1}, filled)};
    }
    // Inserting right behind the last value keeps the blanks before the closing brace: `{ a = 1 }`
    // becomes `{ a = 1, ... }`.
    const std::size_t after_last = servers->members.back().span.end;
    return MergeOutcome{McpEntryMerge::added, splice(text, Range{after_last, after_last}, ", " + member)};
  }
  // An entry with any further key is foreign, so its extra settings are never overwritten. The
  // form does not matter: header, dotted keys and inline table all give the same two children.
  if (!existing->is_table() || existing->children.size() != 2) return foreign();
  const Node* command = existing->child("command");
  const Node* args = existing->child("args");
  if (command == nullptr || command->kind != Node::Kind::string || args == nullptr ||
      args->kind != Node::Kind::array) {
    return foreign();
  }
  // Decoded strings are compared, so a different quoting style alone does not count as a change.
  McpServerEntry current{command->text, {}};
  for (const auto& element : args->elements) {
    if (element->kind != Node::Kind::string) return foreign();
    current.args.push_back(element->text);
  }
  const McpEntryMerge merge = TRY(compare_existing_entry(entry, current));
  // No new text is given, as there is nothing to write.
  if (merge == McpEntryMerge::unchanged) return MergeOutcome{merge, {}};
  // The command is the same, so the arguments are all that change.
  return MergeOutcome{merge, splice(text, args->span, toml_args_text(entry.args))};
}

Result<std::string, std::string> remove_toml_entry(std::string_view text) {
  auto root = Parser(text).parse();
  if (!root) return unreadable();
  const Node* servers = (*root)->child("mcp_servers");
  if (servers == nullptr || !servers->is_table()) return unreadable();
  const Node* existing = servers->child(std::string(entry_name));
  if (existing == nullptr) return unreadable();
  if (servers->origin == Node::Origin::inline_table) {
    // The entry exists, so the table has the member that the filter requires. Comparing first keys
    // drops every member that belongs to the entry, also when it is spread over dotted keys.
    std::string kept = filter_inline_members(text, *servers,
                                             [](const InlineMember& member) { return member.first_key != entry_name; });
    return splice(text, servers->span, kept);
  }
  std::vector<Range> ranges = existing->definitions;
  // Happens when the entry was only named on the way to a deeper header and so has no lines of its
  // own.
  if (ranges.empty()) return unreadable();
  // The last range comes first, so erasing one does not shift the offsets of those still to be
  // erased.
  std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.begin > b.begin; });
  // When the entry was all that named `mcp_servers`, the table is kept as an empty one where the
  // entry began: a header line there, or an empty inline table on a line of dotted keys.
  std::string keep;
  // With a header of its own, `mcp_servers` stays in the file anyway, and nothing needs to be put
  // back.
  if (servers->children.size() == 1 && servers->origin != Node::Origin::header) {
    // After the descending sort the last element is the earliest range.
    const Range first = ranges.back();
    const std::string_view line = text.substr(first.begin, first.end - first.begin);
    // The range includes indentation, so the first character that is not blank tells a header from
    // a dotted key.
    const std::size_t lead = line.find_first_not_of(" \t");
    keep = std::string(lead != std::string_view::npos && line[lead] == '[' ? "[mcp_servers]" : "mcp_servers = {}") +
           std::string(newline_of(text));
  }
  std::string out(text);
  for (const Range range : ranges) out.erase(range.begin, range.end - range.begin);
  // Everything erased lay at or after this offset, so it still points to where the entry began.
  out.insert(ranges.back().begin, keep);
  return out;
}

}  // namespace vornakel::desktop::mcp_config
