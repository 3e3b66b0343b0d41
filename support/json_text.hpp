#pragma once
// JSON text in and out: the one reader used at every text boundary, and the writers.
//
// The reader reproduces a well-known strict reader byte for byte in what it accepts, its error
// texts and the " at line L column C" positions it reports. Texts in memory and byte streams are
// read by the same rules; the one difference is where a position lands when a byte has been
// looked at but not taken: a stream has already pulled that byte, a text in memory has not
// (see `JsonTextReader::position`).
//
// The writers emit the file layout (two-space indentation, keys in byte order, no final line
// break) and the compact form; both share the string and number forms.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::support {

// ---------------------------------------------------------------------------------------------
// Errors

struct JsonReadError {
  std::string message;
  std::uint64_t line = 0;    // 0: no position known (yet)
  std::uint64_t column = 0;  // bytes read on that line
  bool stream_failure = false;  // the byte source failed: the system's text, never a position

  // message, then " at line L column C" when line != 0.
  std::string to_string() const;
};

// The reader's own texts, for callers that build errors the same way.
namespace json_read_text {
inline constexpr std::string_view eof_while_parsing_list = "EOF while parsing a list";
inline constexpr std::string_view eof_while_parsing_object = "EOF while parsing an object";
inline constexpr std::string_view eof_while_parsing_string = "EOF while parsing a string";
inline constexpr std::string_view eof_while_parsing_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_unicode_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character_in_string =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_a_string = "key must be a string";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit_exceeded = "recursion limit exceeded";
}  // namespace json_read_text

// ---------------------------------------------------------------------------------------------
// Byte sources

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills the front of `buffer`; returns the count, 0 only at the end of the input.
  virtual Result<std::size_t, OsError> read(std::span<char> buffer) = 0;
};

// Reads a POSIX descriptor (retrying EINTR); does not own or close it.
class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  Result<std::size_t, OsError> read(std::span<char> buffer) override;

 private:
  int fd_;
};

// Hands out a text in memory, at most `chunk` bytes per read (tests use small chunks).
class StringByteSource final : public ByteSource {
 public:
  explicit StringByteSource(std::string_view text, std::size_t chunk = SIZE_MAX)
      : text_(text), chunk_(chunk == 0 ? 1 : chunk) {}
  Result<std::size_t, OsError> read(std::span<char> buffer) override;

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Pull reader

struct JsonTextPosition {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
};

// The low-level operations of the reader, for whole values and for typed readers that walk the
// text themselves. Bytes are returned as 0..255, or `end_of_input` (-1).
//
// Error positions follow two rules:
// - `error` marks the position after the last byte taken (`next`, `discard`);
// - `peek_error` marks the position after the byte last looked at (`peek`).
// A typed reader that produces a message without position (an "invalid type" text, say) passes
// it through `fix_position` at the end of the value, which gives it the `error` position.
class JsonTextReader {
 public:
  static constexpr int end_of_input = -1;
  static constexpr std::size_t stream_buffer_size = 8192;
  static constexpr int depth_limit = 128;

  // A whole text in memory (not copied: it must outlive the reader).
  explicit JsonTextReader(std::string_view text);
  // A stream, read forward once through an 8 KiB buffer.
  explicit JsonTextReader(ByteSource& source);

  JsonTextReader(const JsonTextReader&) = delete;
  JsonTextReader& operator=(const JsonTextReader&) = delete;

  // --- bytes
  // The next byte without taking it.
  Result<int, JsonReadError> peek() {
    if (source_ == nullptr) {
      return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : end_of_input;
    }
    if (has_peeked_) return peeked_;
    return pull();
  }
  // Takes the next byte.
  Result<int, JsonReadError> next() {
    if (source_ == nullptr) {
      return index_ < text_.size() ? static_cast<unsigned char>(text_[index_++]) : end_of_input;
    }
    auto c = peek();
    has_peeked_ = false;
    return c;
  }
  // Takes the byte that `peek` returned.
  void discard() {
    if (source_ == nullptr) {
      ++index_;
    } else {
      has_peeked_ = false;
    }
  }
  // Skips space, tab, line feed and carriage return; returns the next byte (not taken).
  Result<int, JsonReadError> parse_whitespace() {
    // Compact text has no blank between tokens: a byte above the space is the answer at once.
    if (source_ == nullptr && index_ < text_.size() && static_cast<unsigned char>(text_[index_]) > ' ')
      return static_cast<unsigned char>(text_[index_]);
    return skip_whitespace();
  }

  // --- positions and errors
  JsonTextPosition position() const;       // after the last byte taken (stream: also peeked)
  JsonTextPosition peek_position() const;  // after the byte looked at by `peek`
  std::uint64_t byte_offset() const;       // offset of the next byte `next`/`peek` returns
  JsonReadError error(std::string_view message) const;
  JsonReadError peek_error(std::string_view message) const;
  // Gives a position-less error (line 0) the `error` position; others pass unchanged.
  JsonReadError fix_position(JsonReadError err) const;

  // --- tokens (each expects the lead-in described; none skips white space first)
  // After the first letter of true/false/null: checks the rest ("rue", "alse", "ull").
  Result<void, JsonReadError> parse_ident(std::string_view rest);
  // At a digit, or after a taken '-' (positive = false): an unsigned or negative integer, or a
  // float for fractions, exponents and integers outside 64 bits; -0 gives the float -0.0.
  Result<Json, JsonReadError> parse_integer(bool positive);
  // After the opening quote: the unescaped text, checked to be UTF-8.
  Result<std::string, JsonReadError> parse_string();
  Result<void, JsonReadError> parse_string_into(std::string& out);  // out is cleared first
  // After the opening quote: checks escapes and control characters only (no UTF-8 check).
  Result<void, JsonReadError> ignore_string();

  // --- containers
  // Before taking '[' or '{' (already peeked): takes one level of the depth budget, or fails
  // with "recursion limit exceeded" at the peek position. `leave_container` gives it back.
  Result<void, JsonReadError> enter_container();
  void leave_container();
  int remaining_depth() const { return remaining_depth_; }
  // Inside an array (after '['): true when an element follows (white space and the comma before
  // it skipped, its first byte peeked); false at ']' (not taken). `first` starts as true.
  Result<bool, JsonReadError> next_element(bool& first);
  // Inside an object (after '{'): the next key (quote to quote taken), or nullopt at '}' (not
  // taken). `first` starts as true.
  Result<std::optional<std::string>, JsonReadError> next_key(bool& first);
  // The same key as a view: of the text itself where it is read in memory and holds no escape
  // and no byte beyond ASCII, else of `scratch`, which then holds it. Good until the next call.
  Result<std::optional<std::string_view>, JsonReadError> next_key_view(bool& first, std::string& scratch);
  // Skips white space and takes ':'.
  Result<void, JsonReadError> parse_object_colon();
  // After the last element / member: takes ']' / '}' or fails as the reader does for a record
  // that ended early ("trailing comma", "trailing characters", EOF texts). A typed reader calls
  // it also when reading the contents failed (the contents' error then wins, and is passed
  // through `fix_position` only after this call: an "invalid length" lands after the bracket).
  Result<void, JsonReadError> end_seq();
  Result<void, JsonReadError> end_map();

  // --- values
  // One whole value (white space before it skipped), under the depth budget.
  Result<Json, JsonReadError> parse_value();
  // One value checked for syntax and dropped; nests to any depth without using the budget.
  Result<void, JsonReadError> ignore_value();
  // For "invalid type" texts: at a value's first byte (white space already skipped), reads a
  // scalar whole and returns it; for '[' / '{' returns an empty array / object and takes
  // nothing. A byte that starts no value fails with "expected value" at the peek position.
  Result<Json, JsonReadError> peek_unexpected();
  // Only white space may follow: else "trailing characters" at the peek position.
  Result<void, JsonReadError> end();

 private:
  Result<bool, JsonReadError> fill();
  Result<int, JsonReadError> pull();  // stream: the next byte into the peek slot, counted
  Result<void, JsonReadError> parse_str_bytes(std::string* out);
  // Inside an object: true with the key's opening quote taken, false at '}' (not taken).
  Result<bool, JsonReadError> key_start(bool& first);
  Result<void, JsonReadError> parse_escape(std::string* out);
  Result<std::uint16_t, JsonReadError> decode_hex_escape();
  Result<int, JsonReadError> next_or_eof();
  Result<int, JsonReadError> peek_or_eof();
  Result<int, JsonReadError> peek_or_null();
  Result<Json, JsonReadError> parse_number_tail(bool positive, std::string& digits);
  Result<int, JsonReadError> skip_whitespace();
  Result<void, JsonReadError> parse_value_into(Json& slot);
  Result<void, JsonReadError> parse_container(int open, Json& slot);
  Result<void, JsonReadError> ignore_integer();
  Result<void, JsonReadError> ignore_decimal();
  Result<void, JsonReadError> ignore_exponent();
  JsonTextPosition position_of_index(std::size_t index) const;

  // In memory.
  std::string_view text_;
  std::size_t index_ = 0;
  // Stream.
  ByteSource* source_ = nullptr;
  std::vector<char> buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_len_ = 0;
  bool source_ended_ = false;
  int peeked_ = end_of_input;
  bool has_peeked_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;
  std::uint64_t start_of_line_ = 0;

  int remaining_depth_ = depth_limit;
  std::vector<Json> elements_;  // elements of the open arrays, innermost last
};

// One value from a whole text; only white space may surround it. Nesting limit 128.
Result<Json, JsonReadError> parse_json_text(std::string_view text);
// The same from a stream read through an 8 KiB buffer, consumed to its end.
Result<Json, JsonReadError> parse_json_stream(ByteSource& source);

// ---------------------------------------------------------------------------------------------
// Writers

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<void, OsError> write(std::string_view bytes) = 0;
};

// Appends everything to a string it does not own.
class StringByteSink final : public ByteSink {
 public:
  explicit StringByteSink(std::string& out) : out_(out) {}
  Result<void, OsError> write(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  std::string& out_;
};

// The file layout: two spaces per level, members in key order, "key": value, {} and [] for
// empty containers, no line break after the last byte.
Result<void, OsError> write_pretty_json(const Json& value, ByteSink& sink);
std::string to_pretty_json(const Json& value);

// A value already written in the file layout at `depth` (the text of a `JsonTextCapture`). Every
// line feed of the layout is structural (a line feed inside a string is escaped), so moving the
// text to another depth is exact: each line feed takes two spaces more or less per level.
struct JsonPrettyText {
  std::string_view text;
  std::size_t depth = 0;
};

// A top-level object whose members the caller lists in its own order (a record written in
// declaration order); each value is written in the file layout at depth 1 (a null pointer as
// null), or is a text written before (`written`, moved to depth 1).
struct JsonMemberRef {
  std::string_view key;
  const Json* value;
  const JsonPrettyText* written = nullptr;
};

// Asks a pretty writer for a copy of the text of one value of the tree (found by address) as
// it is written, with the depth it was written at; `found` stays false when the value is not
// reached.
struct JsonTextCapture {
  const Json* value = nullptr;
  std::string text;
  std::size_t depth = 0;
  bool found = false;
};

// The texts of an object's object-valued members (the collections of a world document) as a
// pretty writer last wrote them, with the depth the object stood at. A caller that knows which
// entries changed since forgets those; the next write of the object copies a collection with
// nothing forgotten whole, and of the others the entries that were not forgotten, writing only
// the forgotten ones again (or leaving them out when the object no longer has them). A collection
// whose entries then do not match the object's one for one in number is written afresh.
struct JsonEntryTexts {
  struct Entry {
    std::string key;
    std::size_t begin = 0;  // where `"key": value` lies in the collection's text
    std::size_t end = 0;
  };
  struct Collection {
    std::string text;  // from "{" to "}"
    std::vector<Entry> entries;  // in key order
    std::set<std::string, std::less<>> forgotten;
  };
  using Collections = std::map<std::string, Collection, std::less<>>;
  std::size_t depth = 0;
  Collections members;
  // The same object's collections as a second file shows them, at a depth of its own (the
  // world file's document beside the state file's), for those the first ones did not stand
  // for when it was written (`JsonEntryTextsUse::second`). What is forgotten is forgotten in both.
  std::size_t second_depth = 0;
  Collections second_members;

  void forget(std::string_view member, std::string_view key);
  void forget_member(std::string_view member);
  // A whole object saved over the one the texts stand for: `rewritten` names, for each member
  // that is an object in both, the keys of the entries not written alike. Those are forgotten;
  // the collections of the other members go.
  void forget_rewritten(const std::map<std::string, std::vector<std::string>, std::less<>>& rewritten);
  void clear() {
    members.clear();
    second_members.clear();
  }
};

// The texts of the entries of an object, or of the elements of an array, whose content never
// changes once written apart from the members `stamp_members` names (a log): an object's entry is
// copied when its key was written before, an array's element when the element at that place
// had the same stamp (the compact text of those members); anything else is written again.
struct JsonStableTexts {
  struct Kept {
    std::string stamp;  // the key, or the element's stamp
    std::string text;
  };
  std::vector<std::string> stamp_members;
  std::size_t depth = 0;
  std::vector<Kept> kept;  // in the value's order

  void clear() { kept.clear(); }
};

// Asks a pretty writer to write the value at `value` (found by address) through `texts` (an
// object) or `stable` (an object or an array). With `second`, a collection the first ones stand
// for (as right after a write through them) is their text moved to its depth, keeping no second
// copy; only the others go through the second collections of `texts`.
struct JsonEntryTextsUse {
  const Json* value = nullptr;
  JsonEntryTexts* texts = nullptr;
  JsonStableTexts* stable = nullptr;
  bool second = false;
};

Result<void, OsError> write_pretty_json_object_in_order(std::span<const JsonMemberRef> members, ByteSink& sink,
                                                        JsonTextCapture* capture = nullptr,
                                                        std::span<const JsonEntryTextsUse> entry_texts = {});

// No white space at all; members in key order.
Result<void, OsError> write_compact_json(const Json& value, ByteSink& sink);
std::string to_compact_json(const Json& value);

// The quoted, escaped form of a text: \" \\ \b \t \n \f \r, other bytes below 0x20 as \u00xx
// (lowercase hex); everything else, "/" and non-ASCII included, copied unchanged.
void append_json_string(std::string& out, std::string_view text);
// Integers in decimal; floats in the shortest round-trip digits, plain from 1e-5 up to below
// 1e16 (always with a point: 1.0, 0.00001), else d[.ddd]e±x (1e+16, 5e-324); zero as 0.0/-0.0.
// A non-finite double (never in a tree) is written as null.
std::string format_json_float(double value);
void append_json_float(std::string& out, double value);
// A number of any kind, or null/true/false; nothing for strings and containers.
void append_json_scalar(std::string& out, const Json& value);

}  // namespace vornakel::support
