// The JSON text reader: what it accepts, and the exact text and position of every refusal, for a
// text in memory and for the same bytes read from a stream.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_text.hpp"

namespace vornakel::support {
namespace {

// "=" and the compact text of the value read, or the error's display text.
std::string outcome(const Result<Json, JsonReadError>& r) {
  // The leading "=" keeps a value apart from an error text, so a string value that happens to read
  // like a message can't pass for a refusal.
  return r ? "=" + to_compact_json(*r) : r.error().to_string();
}

// One row serves both the in-memory and the stream test. The views point at string literals, so
// they stay valid for as long as the static table does.
struct ReadCase {
  const char* name;
  // A std::string, mostly built with an explicit length, so that a NUL inside the text stays part
  // of it; a plain C string would end there.
  std::string input;
  // For "[-1e400]" the text in memory is refused at column 7, the number's last byte, while a
  // stream reports 8 because it had to take in the "]" to see the number end. A bare "1e400" has
  // nothing after it, so both report 5.
  std::string_view in_memory;
  // Where a stream reports otherwise: it has already counted a byte it only looked at.
  std::string_view from_stream = "";
};

const std::vector<ReadCase>& read_cases() {
  static const std::vector<ReadCase> cases = {
    {"y_object_spaces", std::string(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n ", 25),
     "={\"a\":[1,2]}",
     ""},
    {"y_integers", std::string("[0, -1, 18446744073709551615, -9223372036854775808]", 51),
     "=[0,-1,18446744073709551615,-9223372036854775808]",
     ""},
    {"y_integer_beyond_u64_is_float", std::string("18446744073709551616", 20),
     "=1.8446744073709552e+19",
     ""},
    {"y_negative_beyond_i64_is_float", std::string("-9223372036854775809", 20),
     "=-9.223372036854776e+18",
     ""},
    {"y_minus_zero_is_float", std::string("-0", 2),
     "=-0.0",
     ""},
    {"y_fractions_and_exponents", std::string("[1.0, 1e2, 1E-2, 1.5e+3, 0.1, 123.456e-2]", 41),
     "=[1.0,100.0,0.01,1500.0,0.1,1.23456]",
     ""},
    {"y_tiny_underflows_to_zero", std::string("[1e-400, -1e-400]", 17),
     "=[0.0,-0.0]",
     ""},
    {"y_huge_negative_exponent", std::string("1e-99999999999", 14),
     "=0.0",
     ""},
    {"y_zero_with_huge_exponent", std::string("0e99999999999", 13),
     "=0.0",
     ""},
    {"y_max_double", std::string("1.7976931348623157e308", 22),
     "=1.7976931348623157e+308",
     ""},
    {"y_min_subnormal", std::string("5e-324", 6),
     "=5e-324",
     ""},
    {"y_escapes", std::string("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\"", 30),
     "=\"\\\"\\\\/\\b\\f\\n\\r\\tA\303\251\"",
     ""},
    {"y_surrogate_pair", std::string("\"\\ud83d\\ude00\"", 14),
     "=\"\360\237\230\200\"",
     ""},
    {"y_raw_utf8", std::string("\"\303\251 \343\203\225\343\202\241\343\202\244\343\203\253 \360\237\230\200\"", 22),
     "=\"\303\251 \343\203\225\343\202\241\343\202\244\343\203\253 \360\237\230\200\"",
     ""},
    {"y_del_and_u2028_raw", std::string("\"\177\342\200\250\"", 6),
     "=\"\177\342\200\250\"",
     ""},
    {"y_duplicate_key_last_wins", std::string("{\"name\": 1, \"name\": 2}", 22),
     "={\"name\":2}",
     ""},
    {"y_duplicate_key_replaces_container", std::string("{\"a\": {\"x\": 1}, \"a\": [2]}", 25),
     "={\"a\":[2]}",
     ""},
    {"y_keys_sorted_bytewise", std::string("{\"b\": 1, \"aa\": 2, \"a\": 3}", 25),
     "={\"a\":3,\"aa\":2,\"b\":1}",
     ""},
    {"y_key_out_of_order_repeats_an_earlier_one", std::string("{\"b\": 1, \"a\": 2, \"c\": 3, \"a\": [4], \"b\": 5}"),
     "={\"a\":[4],\"b\":5,\"c\":3}",
     ""},
    {"y_arrays_nested_in_arrays_and_objects", std::string("[[1, [2, 3]], [], {\"a\": [4, [], [5]], \"b\": 6}, [7], 8]"),
     "=[[1,[2,3]],[],{\"a\":[4,[],[5]],\"b\":6},[7],8]",
     ""},
    {"y_trailing_whitespace", std::string("{}\n\n  \t", 7),
     "={}",
     ""},
    {"y_literals", std::string("[true, false, null]", 19),
     "=[true,false,null]",
     ""},
    {"n_empty", std::string("", 0),
     "EOF while parsing a value at line 1 column 0",
     ""},
    {"n_only_space", std::string("  \n ", 4),
     "EOF while parsing a value at line 2 column 1",
     ""},
    {"n_bom", std::string("\357\273\277{}", 5),
     "expected value at line 1 column 1",
     ""},
    {"n_trailing_value", std::string("{} {}", 5),
     "trailing characters at line 1 column 4",
     ""},
    {"n_trailing_text_next_line", std::string("[1]\n x", 6),
     "trailing characters at line 2 column 2",
     ""},
    {"n_array_trailing_comma", std::string("[1,]", 4),
     "trailing comma at line 1 column 4",
     ""},
    {"n_array_leading_comma", std::string("[,1]", 4),
     "expected value at line 1 column 2",
     ""},
    {"n_array_missing_comma", std::string("[1 2]", 5),
     "expected `,` or `]` at line 1 column 4",
     ""},
    {"n_array_extra_close", std::string("[]]", 3),
     "trailing characters at line 1 column 3",
     ""},
    {"n_object_trailing_comma", std::string("{\"a\":1,}", 8),
     "trailing comma at line 1 column 8",
     ""},
    {"n_object_missing_colon", std::string("{\"a\" 1}", 7),
     "expected `:` at line 1 column 6",
     ""},
    {"n_object_missing_value", std::string("{\"a\":}", 6),
     "expected value at line 1 column 6",
     ""},
    {"n_object_number_key", std::string("{1:2}", 5),
     "key must be a string at line 1 column 2",
     ""},
    {"n_object_missing_comma", std::string("{\"a\":1 \"b\":2}", 13),
     "expected `,` or `}` at line 1 column 8",
     ""},
    {"n_object_comma_only", std::string("{,}", 3),
     "key must be a string at line 1 column 2",
     ""},
    {"n_single_quotes", std::string("['a']", 5),
     "expected value at line 1 column 2",
     ""},
    {"n_bare_word", std::string("[abc]", 5),
     "expected value at line 1 column 2",
     ""},
    {"n_literal_truncated", std::string("[tru]", 5),
     "expected ident at line 1 column 5",
     ""},
    {"n_literal_wrong", std::string("nul1", 4),
     "expected ident at line 1 column 4",
     ""},
    {"n_literal_capital", std::string("True", 4),
     "expected value at line 1 column 1",
     ""},
    {"n_nan", std::string("NaN", 3),
     "expected value at line 1 column 1",
     ""},
    {"n_infinity", std::string("-Infinity", 9),
     "invalid number at line 1 column 2",
     ""},
    {"n_number_leading_zero", std::string("01", 2),
     "invalid number at line 1 column 2",
     ""},
    {"n_number_minus_leading_zero", std::string("[-01]", 5),
     "invalid number at line 1 column 4",
     ""},
    {"n_number_plus", std::string("+1", 2),
     "expected value at line 1 column 1",
     ""},
    {"n_number_dot_first", std::string(".5", 2),
     "expected value at line 1 column 1",
     ""},
    {"n_number_dot_last", std::string("[1.]", 4),
     "invalid number at line 1 column 4",
     ""},
    {"n_number_dot_exponent", std::string("1.e5", 4),
     "invalid number at line 1 column 3",
     ""},
    {"n_number_exponent_empty", std::string("[1e]", 4),
     "invalid number at line 1 column 4",
     ""},
    {"n_number_exponent_sign_only", std::string("[1e+]", 5),
     "invalid number at line 1 column 5",
     ""},
    {"n_number_minus_only", std::string("[-]", 3),
     "invalid number at line 1 column 3",
     ""},
    {"n_number_minus_letter", std::string("[-a]", 4),
     "invalid number at line 1 column 3",
     ""},
    {"n_number_hex", std::string("0x10", 4),
     "trailing characters at line 1 column 2",
     ""},
    {"n_number_too_large", std::string("1e400", 5),
     "number out of range at line 1 column 5",
     ""},
    {"n_number_too_large_negative", std::string("[-1e400]", 8),
     "number out of range at line 1 column 7",
     "number out of range at line 1 column 8"},
    {"n_number_too_large_long", "[1" + std::string(309, '0') + "]",
     "number out of range at line 1 column 311",
     "number out of range at line 1 column 312"},
    {"n_number_exponent_beyond_32_bits", std::string("[1e99999999999]", 15),
     "number out of range at line 1 column 13",
     ""},
    {"n_number_just_above_max", std::string("1.7976931348623159e308", 22),
     "number out of range at line 1 column 22",
     ""},
    {"n_string_unterminated", std::string("\"abc", 4),
     "EOF while parsing a string at line 1 column 4",
     ""},
    {"n_string_raw_tab", std::string("[\"a\tb\"]", 7),
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4",
     ""},
    {"n_string_raw_newline", std::string("[\"a\nb\"]", 7),
     "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0",
     ""},
    {"n_string_raw_nul", std::string("\"\000\"", 3),
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2",
     ""},
    {"n_string_invalid_escape", std::string("\"\\x\"", 4),
     "invalid escape at line 1 column 3",
     ""},
    {"n_string_escape_at_end", std::string("\"\\", 2),
     "EOF while parsing a string at line 1 column 2",
     ""},
    {"n_string_short_hex", std::string("\"\\u12\"", 6),
     "EOF while parsing a string at line 1 column 6",
     "invalid escape at line 1 column 6"},
    {"n_string_short_hex_at_end", std::string("\"\\u12", 5),
     "EOF while parsing a string at line 1 column 5",
     ""},
    {"n_string_bad_hex", std::string("\"\\uZZZZ\"", 8),
     "invalid escape at line 1 column 4",
     ""},
    {"n_string_lone_leading_surrogate", std::string("\"\\ud800\"", 8),
     "unexpected end of hex escape at line 1 column 8",
     ""},
    {"n_string_lone_trailing_surrogate", std::string("\"\\udc00\"", 8),
     "lone leading surrogate in hex escape at line 1 column 7",
     ""},
    {"n_string_leading_surrogate_then_text", std::string("\"\\ud800x\"", 9),
     "unexpected end of hex escape at line 1 column 8",
     ""},
    {"n_string_leading_surrogate_then_escape", std::string("\"\\ud800\\n\"", 10),
     "unexpected end of hex escape at line 1 column 9",
     ""},
    {"n_string_leading_surrogate_then_bmp", std::string("\"\\ud800\\u0041\"", 14),
     "lone leading surrogate in hex escape at line 1 column 13",
     ""},
    {"n_string_two_leading_surrogates", std::string("\"\\ud800\\udbff\"", 14),
     "lone leading surrogate in hex escape at line 1 column 13",
     ""},
    {"n_string_surrogate_at_end", std::string("\"\\ud800", 7),
     "EOF while parsing a string at line 1 column 7",
     ""},
    {"n_utf8_lone_continuation", std::string("\"\200\"", 3),
     "invalid unicode code point at line 1 column 3",
     ""},
    {"n_utf8_truncated", std::string("[\"\303\"]", 5),
     "invalid unicode code point at line 1 column 4",
     ""},
    {"n_utf8_overlong", std::string("\"\300\257\"", 4),
     "invalid unicode code point at line 1 column 4",
     ""},
    {"n_utf8_encoded_surrogate", std::string("\"\355\240\200\"", 5),
     "invalid unicode code point at line 1 column 5",
     ""},
    {"n_utf8_beyond_u10ffff", std::string("\"\364\220\200\200\"", 6),
     "invalid unicode code point at line 1 column 6",
     ""},
    {"n_utf8_in_key", std::string("{\"\377\": 1}", 8),
     "invalid unicode code point at line 1 column 4",
     ""},
    // A plain ASCII run is taken whole; what follows it is still checked.
    {"y_long_ascii_run", std::string("{\"key_of_some_length\": \"a text well past eight bytes\"}"),
     "={\"key_of_some_length\":\"a text well past eight bytes\"}",
     ""},
    {"y_escape_amid_ascii", std::string("\"abcdefghij\\tklmnop\"", 20),
     "=\"abcdefghij\\tklmnop\"",
     ""},
    {"n_utf8_after_ascii_run", std::string("\"abcdefghij\377\"", 13),
     "invalid unicode code point at line 1 column 13",
     ""},
    {"n_utf8_after_escape", std::string("\"ab\\n\377\"", 7),
     "invalid unicode code point at line 1 column 7",
     ""},
    {"n_utf8_truncated_after_ascii_key", std::string("{\"name\303\": 1}", 12),
     "invalid unicode code point at line 1 column 8",
     ""},
    {"n_control_after_ascii_run", std::string("\"abcdefghij\001\"", 13),
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12",
     ""},
    {"n_utf8_outside_string", std::string("[\377]", 3),
     "expected value at line 1 column 2",
     ""},
    {"n_eof_in_array", std::string("[1", 2),
     "EOF while parsing a list at line 1 column 2",
     ""},
    {"n_eof_after_array_comma", std::string("[1,", 3),
     "EOF while parsing a value at line 1 column 3",
     ""},
    {"n_eof_after_open_bracket", std::string("[", 1),
     "EOF while parsing a list at line 1 column 1",
     ""},
    {"n_eof_in_object", std::string("{", 1),
     "EOF while parsing an object at line 1 column 1",
     ""},
    {"n_eof_in_key", std::string("{\"a", 3),
     "EOF while parsing a string at line 1 column 3",
     ""},
    {"n_eof_after_key", std::string("{\"a\"", 4),
     "EOF while parsing an object at line 1 column 4",
     ""},
    {"n_eof_after_colon", std::string("{\"a\":", 5),
     "EOF while parsing a value at line 1 column 5",
     ""},
    {"n_eof_after_member", std::string("{\"a\":1", 6),
     "EOF while parsing an object at line 1 column 6",
     ""},
    {"n_eof_after_object_comma", std::string("{\"a\":1,", 7),
     "EOF while parsing a value at line 1 column 7",
     ""},
    {"n_eof_in_literal", std::string("[t", 2),
     "EOF while parsing a value at line 1 column 2",
     ""},
    {"n_eof_in_number_fraction", std::string("[1.", 3),
     "EOF while parsing a value at line 1 column 3",
     ""},
    {"n_eof_in_number_exponent", std::string("[1e", 3),
     "EOF while parsing a value at line 1 column 3",
     ""},
    {"n_eof_after_minus", std::string("-", 1),
     "EOF while parsing a value at line 1 column 1",
     ""},
    {"n_error_on_third_line", std::string("{\n  \"a\": 1,\n  \"b\": x\n}", 22),
     "expected value at line 3 column 8",
     ""},
    {"n_error_after_crlf", std::string("[1,\r\n2,\r\n]", 10),
     "trailing comma at line 3 column 1",
     ""},
    {"n_number_out_of_range_then_more", std::string("[1e400, 1]", 10),
     "number out of range at line 1 column 6",
     "number out of range at line 1 column 7"},
    {"n_number_out_of_range_at_line_end", std::string("[1e400\n]", 8),
     "number out of range at line 1 column 6",
     "number out of range at line 2 column 0"},
  };
  return cases;
}

TEST(JsonReader, TableInMemory) {
  for (const auto& c : read_cases()) {
    SCOPED_TRACE(c.name);
    // The expected text holds message and position together, so moving an error by one byte fails
    // the row just as a changed message does.
    EXPECT_EQ(outcome(parse_json_text(c.input)), c.in_memory);
  }
}

TEST(JsonReader, TableThroughStreamInAnyChunking) {
  // One byte at a time splits each escape, number and multi-byte letter; three bytes puts the
  // splits elsewhere; SIZE_MAX sets no limit on a read, so only the reader's own buffer does.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
    for (const auto& c : read_cases()) {
      SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
      // The source is made anew for each row and chunk size, because reading uses it up.
      StringByteSource source(c.input, chunk);
      // An empty from_stream means the stream must report what the in-memory reader reports. It
      // can't stand for an expected empty outcome, as a value starts with "=" and an error has a
      // message.
      EXPECT_EQ(outcome(parse_json_stream(source)), c.from_stream.empty() ? c.in_memory : c.from_stream);
    }
  }
}

// Plain runs of a string are taken a word at a time: whatever ends the run, or makes the text
// other than ASCII, is found at every offset within and across words, with the text ending soon
// after the string or going on (a value before another, a key before its value), so that the
// word holding the run's end also holds bytes past it.
TEST(JsonReader, StringRunsEndWhereverTheirByteFalls) {
  // Each case says what follows the run of 'a's and what should come of it. An empty error means
  // the string is accepted and value is compared; otherwise value is unused.
  struct Case {
    const char* name;
    std::string tail;  // after the run of 'a's, up to the end of the text
    std::string value;  // after the run of 'a's in the value read
    std::string_view error = "";  // when the text is refused
    // Counted from the end of the run and including the opening quote: a control character
    // directly after the run has 2, one for the quote and one for itself.
    std::size_t error_column = 0;  // past the run
  };
  // Nine letters make a second plain run longer than eight bytes, so a reader that forgot the bad
  // byte or the letter before it would have a long clean stretch in which to lose it.
  const std::string later_run(9, 'b');
  // The column 12 of the bad byte before a later run adds up as the opening quote, the bad byte,
  // nine letters and the closing quote, where the UTF-8 error is reported. With the quote directly
  // after the bad byte the same sum gives 3.
  const std::vector<Case> cases = {
      {"closing quote", "\"", ""},
      {"escape", "\\nb\"", "\nb"},
      {"two-byte letter", "\303\251" + later_run + "\"", "\303\251" + later_run},
      {"control character", "\001\"", "", "control character (\\u0000-\\u001F) found while parsing a string", 2},
      {"bad byte before a later run", "\377" + later_run + "\"", "", "invalid unicode code point", 12},
      {"bad byte just before the quote", "\377\"", "", "invalid unicode code point", 3},
      {"two-byte letter just before the quote", "\303\251\"", "\303\251"},
      {"cut letter just before the quote", "\303\"", "", "invalid unicode code point", 3},
      {"DEL and a letter beyond it", "\177~\"", "\177~"},
  };
  // The string alone, as a value with more after it, as a key with its value after it: the text
  // before it, the text after it, and the tree read around the string.
  struct Place {
    const char* name;
    std::string before, after;
    std::function<Json(const std::string&)> tree;
  };
  // Sixteen more plain letters keep the text going well beyond the tested string, so a read that
  // runs past the quote meets ordinary bytes and not the end of the text.
  const std::string more(16, 'z');
  // The lambdas hold more by reference, so it must be declared before this table and outlive it.
  const std::vector<Place> places = {
      {"alone", "", "", [](const std::string& text) { return Json(text); }},
      {"value", "[", ",\"" + more + "\"]", [&](const std::string& text) { return Json::array({text, more}); }},
      {"key", "{", ":0,\"" + more + "\":1}", [&](const std::string& text) { return Json{{text, 0}, {more, 1}}; }},
  };
  for (const auto& c : cases) {
    for (const auto& place : places) {
      // Run lengths 0 to 17 put the ending byte at each offset of two eight-byte words and just
      // into a third, including the cases where a word is filled exactly.
      for (std::size_t run = 0; run <= 17; ++run) {
        const std::string input = place.before + "\"" + std::string(run, 'a') + c.tail + place.after;
        // Traced for the key place with a run of 5 and a control character: 1 for the brace, 5 for
        // the run and 2 from the case give column 8. The brace is byte 1, the quote 2, the letters
        // 3 to 7, the control character 8.
        const std::string expected =
            c.error.empty()
                ? "=" + to_compact_json(place.tree(std::string(run, 'a') + c.value))
                : std::string(c.error) + " at line 1 column " + std::to_string(place.before.size() + run + c.error_column);
        SCOPED_TRACE(std::string(c.name) + " " + place.name + " after " + std::to_string(run));
        EXPECT_EQ(outcome(parse_json_text(input)), expected);
        // The stream has no expectation of its own here: an error in a string is reported at a
        // byte that both readers have already consumed.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
          StringByteSource source(input, chunk);
          EXPECT_EQ(outcome(parse_json_stream(source)), expected) << "chunk " << chunk;
        }
      }
    }
  }
}

// The value with each number's kind and each float's bits spelled out, which the compact form
// does not keep apart (1 read as unsigned or as signed writes alike).
std::string kinds_of(const Json& v) {
  // The letter in front tells the kinds apart: 7 becomes "u7", -3 becomes "i-3" and 1.0 becomes
  // "f4607182418800017408", the decimal value of its 64 bits.
  switch (v.type()) {
    case Json::value_t::number_unsigned: return "u" + std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_integer: return "i" + std::to_string(v.get<std::int64_t>());
    // Written from the bits so that -0.0 and 0.0 differ, as do two doubles that are neighbours.
    case Json::value_t::number_float: return "f" + std::to_string(std::bit_cast<std::uint64_t>(v.get<double>()));
    case Json::value_t::array: {
      std::string out = "[";
      // Elements are rendered by the same function, so a difference in kind shows at any depth.
      // The comma after the last element does no harm, as these texts are only compared with each
      // other.
      for (const Json& e : v) out += kinds_of(e) + ",";
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      // The key goes through the JSON writer so that a quote or control character in it is escaped
      // and can't blur where the key ends.
      for (const auto& [key, e] : v.items()) out += to_compact_json(Json(key)) + ":" + kinds_of(e) + ",";
      return out + "}";
    }
    // Null, booleans and strings have one form each, so their compact text already tells them
    // apart.
    default: return to_compact_json(v);
  }
}

// A text in memory is built without the step-by-step reading a stream takes (which a chunk of one
// byte forces everywhere); both give the same tree, down to number kinds, float bits and which of
// a repeated key's values stays, and the same refusal where the text is faulty deep inside.
TEST(JsonReader, TextInMemoryGivesTheTreeAStreamGives) {
  // Kept in a named string because the table below holds views, and a view of a temporary would
  // dangle.
  const std::string nested = R"({"z": [1, {"y": [true, false, null, -0, 0.5e-3]}], "a": 18446744073709551616})";
  // The long digit rows lie around the 64-bit limits: 9999999999999999999 has 19 digits and still
  // fits unsigned, its negative is below the signed minimum and becomes a float, and
  // 99999999999999999999 is too large for either integer kind. Other rows vary the spacing in
  // arrays of single digits and repeat keys both in plain and in escaped spelling.
  const std::string_view texts[] = {
      R"({"b": 1, "a": -2, "c": 3.25, "a": [4, "x"], "b": {"k": "v"}})",
      R"({"\u00e9t\u00e9": "caf\u00e9", "\u00e9t\u00e9": "\ud83d\ude00", "k\"q": "a\\b\/c\n"})",
      R"({"é": "ü", "a": "plain text longer than sixteen bytes", "e": ""})",
      R"([[], {}, [[]], [1, -1, 0, -0, 1.0, 1e2, 1E-2, true, false, null], ["s", 2, [3, 4]], 9223372036854775808, -9223372036854775808, -9223372036854775809])",
      R"([0.1, 123.456e-2, 18446744073709551615, 18446744073709551616, 1.7976931348623157e308, 5e-324, 0.000001e6])",
      R"({"deep": [1, {"x": 1e-99999999999}], "then": "more"})",
      R"([123456789012345678, 9999999999999999999, 10000000000000000000, 99999999999999999999, -999999999999999999, -9999999999999999999, 1234567890123456789.25, 1234567890123456789e-5])",
      R"({"a": 9999999999999999999, "b": -9999999999999999999, "c": 12345678901234567890123e-3, "d": [[-1234567890123456789]]})",
      R"([0, 1, 2, 3, 4, 5, 6, 7, 8, 9])",
      "[0,1,2,3,4,5,6,7,8,9,10,0.5,1e2,2E1,-1,0e0,7]",
      R"({"p": [1,0,42], "r": [0 ,0, 0,1], "s": [ 1,1 ,1 ], "t": [9], "u": [0.0, 5e-1, 3E+0]})",
      "[1\n,\t2\r,3 ]",
      R"( { "spaced" : [ 1 , 2 , "three" , { "four" : 4 } ] , "t" : true } )",
      nested,
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const auto in_memory = parse_json_text(text);
    // Chunks of one byte leave the reader nothing to look ahead at, so this side serves as the
    // reference for the faster way of building.
    StringByteSource source(text, 1);
    const auto streamed = parse_json_stream(source);
    // Asserted before the trees are compared, since reading the value of a failed result is not
    // allowed; the error text goes into the failure message.
    ASSERT_TRUE(in_memory) << in_memory.error().to_string();
    ASSERT_TRUE(streamed) << streamed.error().to_string();
    EXPECT_EQ(kinds_of(*in_memory), kinds_of(*streamed));
  }
  // Refused deep inside: the text and position of the reader's own steps.
  const std::string_view faulty[] = {
      R"({"a": [1, 2, {"b": "x\u00zz"}]})", R"({"a": [1, 2, 3,]})", R"({"a": {"b": 1,}})",
      R"({"a": [1, 01]})", R"({"a": "\ud800x"})", "{\"a\": [\"\377\"]}", R"({"a": [tru]})",
      "[01]", "[0,1,2,00]", "[1.]", "[5e]", "[9e+]", "[1x]", "[1", "[1,", "[1,2", "[0 1]", "[1]]",
  };
  for (const std::string_view text : faulty) {
    SCOPED_TRACE(text);
    const auto in_memory = parse_json_text(text);
    StringByteSource source(text, SIZE_MAX);
    const auto streamed = parse_json_stream(source);
    ASSERT_FALSE(in_memory);
    ASSERT_FALSE(streamed);
    // Only agreement is checked here. What the messages say is pinned by the table of cases, which
    // has shallow forms of most of these faults.
    EXPECT_EQ(in_memory.error().to_string(), streamed.error().to_string());
  }
}

// A repeated key keeps its place and the last value read, whatever kinds the two values are and
// whether the key is the last one so far or one before it.
TEST(JsonReader, RepeatedKeyTakesTheLastValueOfAnyKind) {
  // Sixteen values, paired with each other in both orders and with or without a key in between,
  // make 512 texts. They cover each JSON kind, integers and floats apart, strings with and without
  // escapes, and empty and filled containers.
  const std::string_view values[] = {
      "null", "true", "false", "0", "7", "-3", "-0", "2.5", "18446744073709551616", "\"s\"", "\"e\\n\"",
      "\"a string longer than sixteen bytes\"", "[]", "[1, \"x\"]", "{}", "{\"in\": {\"b\": 2, \"a\": 1}}",
  };
  for (const std::string_view first : values) {
    for (const std::string_view last : values) {
      // Without "m" the repeated key is the latest one read; with it, another key has come after
      // it and the earlier member has to be searched for.
      for (const bool between : {false, true}) {
        // For the values 7 and [] with a key between, this gives {"k": 7, "m": 0, "k": []}, which
        // must read as "k" holding the empty array and "m" holding 0.
        const std::string text = "{\"k\": " + std::string(first) + (between ? ", \"m\": 0" : "") + ", \"k\": " +
                                 std::string(last) + "}";
        SCOPED_TRACE(text);
        const auto in_memory = parse_json_text(text);
        StringByteSource source(text, 1);
        const auto streamed = parse_json_stream(source);
        ASSERT_TRUE(in_memory) << in_memory.error().to_string();
        ASSERT_TRUE(streamed) << streamed.error().to_string();
        EXPECT_EQ(kinds_of(*in_memory), kinds_of(*streamed));
        // The last value read by itself is the yardstick: nothing of the first may remain, such as
        // members of an object that was replaced by another object.
        const auto alone = parse_json_text(last);
        ASSERT_TRUE(alone);
        // The result is const, so this lookup can't add a missing member; the key has to be there.
        EXPECT_EQ(kinds_of((*in_memory)["k"]), kinds_of(*alone));
        // The repeat must replace the member and not add one: two members with "m" between,
        // otherwise one.
        EXPECT_EQ(in_memory->size(), between ? 2u : 1u);
      }
    }
  }
}

// A value read from inside containers already open has only the rest of the depth budget.
TEST(JsonReader, ValueInsideOpenContainersHasTheRestOfTheBudget) {
  // With the outer bracket these nest 127 and 128 deep, the last depth accepted and the first
  // refused.
  for (const std::size_t inner : {std::size_t{126}, std::size_t{127}}) {
    SCOPED_TRACE(inner);
    const std::string text = "[" + std::string(inner, '[') + std::string(inner, ']') + "]";
    JsonTextReader reader(text);
    // Opening by hand takes two steps: enter_container uses up one level of the budget, and
    // discard consumes the bracket. Without the first, the inner value would get the full budget
    // and the 127 case would pass.
    ASSERT_TRUE(reader.enter_container());
    reader.discard();
    const auto v = reader.parse_value();
    if (inner == 126) {
      ASSERT_TRUE(v) << v.error().to_string();
      // The reader stops right behind the inner value: 1 byte for the outer bracket and 252 for
      // the inner ones make 253, with the outer closing bracket still unread.
      EXPECT_EQ(reader.byte_offset(), inner * 2 + 1);
    } else {
      ASSERT_FALSE(v);
      // The column is that of the bracket which goes too deep: one outer and 127 inner brackets
      // make it byte 128.
      EXPECT_EQ(v.error().to_string(), "recursion limit exceeded at line 1 column 128");
    }
  }
}

TEST(JsonReader, NumberKindsAndNearestDouble) {
  struct Case {
    const char* literal;
    Json::value_t kind;
    // Integer rows carry 0 here as a filler that isn't compared; the exact integers are checked
    // after the loop.
    double value;  // for floats (compared bit for bit)
  };
  // "-0" is a float because an integer can't keep the sign of zero. 9007199254740993 is 2^53 + 1,
  // halfway between two doubles, and goes to the even one, 9007199254740992. The row with 44 zeros
  // after the point and e45 comes to exactly 1.0, so neither the digits nor the exponent may be
  // rounded or cut off on its own.
  const Case cases[] = {
      {"0", Json::value_t::number_unsigned, 0},
      {"18446744073709551615", Json::value_t::number_unsigned, 0},
      {"-1", Json::value_t::number_integer, 0},
      {"-9223372036854775808", Json::value_t::number_integer, 0},
      {"2.0", Json::value_t::number_float, 2.0},
      {"1e3", Json::value_t::number_float, 1000.0},
      {"-0", Json::value_t::number_float, -0.0},
      {"-0.0e5", Json::value_t::number_float, -0.0},
      {"0.1", Json::value_t::number_float, 0.1},
      {"1e23", Json::value_t::number_float, 1e23},
      {"2.2250738585072011e-308", Json::value_t::number_float, 2.2250738585072011e-308},
      {"9007199254740993.0", Json::value_t::number_float, 9007199254740992.0},
      {"0.000000000000000000000000000000000000000000001e45", Json::value_t::number_float, 1.0},
      {"123456789012345678901234567890e-29", Json::value_t::number_float, 1.2345678901234568},
      {"4.9406564584124654e-324", Json::value_t::number_float, 5e-324},
      // Around the most digits an integer of 64 bits always holds.
      {"123456789012345678", Json::value_t::number_unsigned, 0},
      {"1234567890123456789", Json::value_t::number_unsigned, 0},
      {"9999999999999999999", Json::value_t::number_unsigned, 0},
      {"10000000000000000000", Json::value_t::number_unsigned, 0},
      {"99999999999999999999", Json::value_t::number_float, 1e20},
      {"18446744073709551616", Json::value_t::number_float, 18446744073709551616.0},
      {"-999999999999999999", Json::value_t::number_integer, 0},
      {"-9223372036854775807", Json::value_t::number_integer, 0},
      {"-9223372036854775809", Json::value_t::number_float, -9223372036854775809.0},
      {"-9999999999999999999", Json::value_t::number_float, -9999999999999999999.0},
      {"1234567890123456789.25", Json::value_t::number_float, 1234567890123456789.25},
      {"1234567890123456789e-5", Json::value_t::number_float, 1234567890123456789e-5},
      {"12345678901234567890123e-3", Json::value_t::number_float, 12345678901234567890123e-3},
      {"-12345678901234567890.5", Json::value_t::number_float, -12345678901234567890.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const auto v = parse_json_text(c.literal);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->type(), c.kind);
    if (c.kind == Json::value_t::number_float) {
      // Compared by bits, so that "-0" has to give negative zero and a result one step away from
      // the nearest double fails.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*v->get_ptr<const double*>()), std::bit_cast<std::uint64_t>(c.value));
    }
  }
  // The integers are read straight from where the value holds them, with no conversion that could
  // hide a wrong digit. The parsed value is a temporary, but it lives until the end of the
  // statement, so the pointer into it is good for the comparison.
  EXPECT_EQ(*parse_json_text("18446744073709551615")->get_ptr<const std::uint64_t*>(), UINT64_MAX);
  EXPECT_EQ(*parse_json_text("9999999999999999999")->get_ptr<const std::uint64_t*>(), 9999999999999999999u);
  EXPECT_EQ(*parse_json_text("10000000000000000000")->get_ptr<const std::uint64_t*>(), 10000000000000000000u);
  EXPECT_EQ(*parse_json_text("1234567890123456789")->get_ptr<const std::uint64_t*>(), 1234567890123456789u);
  EXPECT_EQ(*parse_json_text("-9223372036854775807")->get_ptr<const std::int64_t*>(), -9223372036854775807);
  // The same kind of integer inside an array, where the reader may take another path than for a
  // number that is the entire text.
  EXPECT_EQ(*parse_json_text("[-999999999999999999]")->at(0).get_ptr<const std::int64_t*>(), -999999999999999999);
  EXPECT_EQ(*parse_json_text("-9223372036854775808")->get_ptr<const std::int64_t*>(), INT64_MIN);
}

TEST(JsonReader, NestingLimit) {
  // Gives n opening and n closing brackets, so arrays(127) is 254 bytes long and nests 127 deep.
  const auto arrays = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  std::string objects127;
  // Each level adds the five bytes {"a": and the innermost value is 1, so objects and arrays are
  // measured against the same limit of 127.
  for (int i = 0; i < 127; ++i) objects127 += "{\"a\":";
  objects127 += "1" + std::string(127, '}');
  struct Case {
    std::string text;
    std::string_view expected;
  };
  // Column 636 is the 128th opening brace: 127 levels of five bytes each take 635 bytes, and the
  // next byte is the brace. The rows of 100000 brackets must stop at column 128 as well, long
  // before the nesting could exhaust the stack, whether or not the brackets are closed later.
  const Case cases[] = {
      {arrays(127), ""},
      {objects127, ""},
      {arrays(128), "recursion limit exceeded at line 1 column 128"},
      {"{\"a\":" + objects127 + "}", "recursion limit exceeded at line 1 column 636"},
      {std::string(100000, '['), "recursion limit exceeded at line 1 column 128"},
      {arrays(100000), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    // Only the first 20 bytes and the size go into the trace, as a failing row could otherwise
    // print 200000 brackets.
    SCOPED_TRACE(c.text.substr(0, 20) + "... (" + std::to_string(c.text.size()) + " bytes)");
    // A reader is made here, and not the one-call parse, because the depth left has to be looked
    // at afterwards.
    JsonTextReader reader(c.text);
    const auto v = reader.parse_value();
    if (c.expected.empty()) {
      ASSERT_TRUE(v) << v.error().to_string();
      // A level taken by enter_container and not given back would shrink the budget for the next
      // value read by the same reader.
      EXPECT_EQ(reader.remaining_depth(), JsonTextReader::depth_limit);  // every level given back
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().to_string(), c.expected);
    }
  }
}

TEST(JsonReader, SkippedValuesNestWithoutLimitAndAreStillChecked) {
  struct Case {
    std::string text;
    std::string_view in_memory;
    // Empty where both give the same, as in the tables above.
    std::string_view from_stream = "";
  };
  // Skipping checks the grammar but words some faults in its own way: "[1,]" gives "expected
  // value" where reading gives "trailing comma". For the control character in the fourth byte, the
  // reader in memory reports column 3, the last byte before it, and a stream reports 4, counting
  // the byte itself.
  const Case cases[] = {
      {std::string(100000, '[') + std::string(100000, ']'), ""},
      {std::string(100000, '['), "EOF while parsing a list at line 1 column 100000"},
      {"{\"a\": [1e400, -0, \"\xff\"], \"b\": {}}", ""},  // ranges and UTF-8 are not checked
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1.", "invalid number at line 1 column 3"},     // not the EOF text of a kept number
      {"[-", "invalid number at line 1 column 2"},
      {"[1,]", "expected value at line 1 column 4"},    // not "trailing comma"
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing an object at line 1 column 7"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[\"\\q\"]", "invalid escape at line 1 column 4"},
      {"[\"\\u12\"]", "invalid escape at line 1 column 7"},
      {"[\"\\u12", "EOF while parsing a string at line 1 column 6"},
      {"[\"a\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[] x", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // After the skip, end() must find nothing but white space; that is what refuses "[] x" at the
    // x. TRY hands back the first error, so end() doesn't run after a failed skip.
    const auto skip = [](JsonTextReader& reader) -> Result<void, JsonReadError> {
      TRY(reader.ignore_value());
      return reader.end();
    };
    JsonTextReader in_memory(c.text);
    const auto a = skip(in_memory);
    // Success is written as an empty string, which is what the accepted rows expect.
    EXPECT_EQ(a ? std::string() : a.error().to_string(), c.in_memory);
    // Chunks of five bytes let the refills fall at changing places in the tokens, and make the
    // deep rows span many reads.
    StringByteSource source(c.text, 5);
    JsonTextReader streamed(source);
    const auto b = skip(streamed);
    EXPECT_EQ(b ? std::string() : b.error().to_string(), c.from_stream.empty() ? c.in_memory : c.from_stream);
    // Skipping leaves the depth budget as it was, even when it fails with 100000 brackets still
    // open, so it can't be keeping count through that budget.
    EXPECT_EQ(in_memory.remaining_depth(), JsonTextReader::depth_limit);
  }
}

TEST(JsonReader, StreamBufferBoundaries) {
  // Values and positions are the same wherever the 8 KiB refills fall.
  const std::string text_value(20000, 'x');
  // The 20000 letters span more than two buffers of 8192 bytes, so the string must be gathered
  // across refills, and its escapes come right after them. The 9000 spaces then carry the second
  // member into a later buffer.
  const std::string document =
      "{\"big\": \"" + text_value + "\\u00e9\\ud83d\\ude00\",\n" + std::string(9000, ' ') + "\"n\": [1.5e3, -7]}";
  const auto whole = parse_json_text(document);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*json_string_member(*whole, "big"), text_value + "é😀");
  // 4096 is half a buffer, while 8191 is one byte short of a full one, so that a read ends just
  // before the buffer does.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}, std::size_t{8191}, SIZE_MAX}) {
    StringByteSource source(document, chunk);
    JsonTextReader reader(source);
    const auto streamed = reader.parse_value();
    ASSERT_TRUE(streamed);
    EXPECT_TRUE(json_equal(*streamed, *whole));
    // The document ends with its closing brace, so the offset after the value must equal the size.
    // A byte lost or counted twice at a refill would show here.
    EXPECT_EQ(reader.byte_offset(), document.size());
  }
  const std::string far = std::string(9000, ' ') + "\n\n" + std::string(9000, ' ') + "[1,\n x]";
  const std::string expected = "expected value at line 4 column 2";
  EXPECT_EQ(outcome(parse_json_text(far)), expected);
  StringByteSource source(far);
  EXPECT_EQ(outcome(parse_json_stream(source)), expected);
}

// Yields its text, then fails.
class FailingSource final : public ByteSource {
 public:
  // The flag is set from the member text_, not from the parameter, which has been moved from by
  // then. With an empty text the very first read fails.
  explicit FailingSource(std::string text) : text_(std::move(text)), done_(text_.empty()) {}
  // Hands over the entire text in the first call and fails in each later one, so the failure meets
  // the reader exactly where it asks for more.
  Result<std::size_t, OsError> read(std::span<char> buffer) override {
    if (done_) return std::unexpected(OsError::from_errno(EIO));
    done_ = true;
    // The buffer must be at least as long as the text. The longest prefix used here has 10 bytes,
    // far below the reader's buffer.
    std::copy(text_.begin(), text_.end(), buffer.begin());
    return text_.size();
  }

 private:
  // Must stay declared before done_: members are initialized in the order of declaration, and
  // done_ is computed from this one.
  std::string text_;
  bool done_;
};

TEST(JsonReader, StreamFailureCarriesTheSystemTextWithoutPosition) {
  // The failure falls before any value, between array elements, inside a string, below three open
  // brackets and after a number. The "  12" could pass for a complete value if the failure were
  // taken for the end of the text, and the others could give an EOF message.
  for (const char* prefix : {"", "{\"a\": [1, ", "\"abc", "[[[", "  12"}) {
    SCOPED_TRACE(prefix);
    FailingSource source(prefix);
    const auto v = parse_json_stream(source);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().stream_failure);
    EXPECT_EQ(v.error().line, 0u);
    EXPECT_EQ(v.error().to_string(), OsError::from_errno(EIO).message);
  }
}

TEST(JsonReader, ReadsDescriptors) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("vornakel-json-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "value.json";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // With 10000 letters the file is longer than one 8 KiB buffer, so reading it takes more than
    // one read and the string crosses a refill.
    const std::string body = "{\"a\": [1, 2.5], \"b\": \"" + std::string(10000, 'z') + "\"}\n";
    ASSERT_EQ(::write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ::close(fd);
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FdByteSource source(fd);
  // The descriptor is closed right after this, ahead of the assertions, because a failed ASSERT
  // leaves the test at once and would skip the close. The parsed value owns its strings and needs
  // the file no longer.
  const auto v = parse_json_stream(source);
  ::close(fd);
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(json_string_member(*v, "b")->size(), 10000u);

  // A directory can be opened for reading, but read() on it fails with EISDIR. That gives a real
  // system error through the descriptor source, where the test above makes one up.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  FdByteSource dir_source(dir_fd);
  const auto refused = parse_json_stream(dir_source);
  ::close(dir_fd);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), OsError::from_errno(EISDIR).message);
  std::filesystem::remove_all(dir);
}

// A typed reader built from the pull operations, the way record readers use them: an unsigned
// integer, and a one-element tuple holding one.
std::string found(const Json& v) {
  // Names a value as the typed readers' messages do: scalars with their value, containers by kind
  // only. So 1.5 gives "floating point `1.5`" and an array gives just "sequence".
  if (v.is_null()) return "null";
  if (v.is_boolean()) return std::string("boolean `") + (*v.get_ptr<const bool*>() ? "true" : "false") + "`";
  if (v.is_string()) return "string \"" + *v.get_ptr<const std::string*>() + "\"";
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  if (v.is_number_float()) return "floating point `" + format_json_float(*v.get_ptr<const double*>()) + "`";
  if (v.is_number_unsigned()) return "integer `" + std::to_string(*v.get_ptr<const std::uint64_t*>()) + "`";
  // What is left by now is a signed integer, as floats and unsigned integers have returned above.
  return "integer `" + std::to_string(*v.get_ptr<const std::int64_t*>()) + "`";
}

// Sets the message alone and leaves the other fields at their defaults; fix_position fills in the
// place later, when the caller knows where the reader stands.
JsonReadError unpositioned(std::string message) { return JsonReadError{std::move(message)}; }

// Reads one unsigned integer and words a refusal by what was found instead. The inner function may
// return errors without a position, and the last step gives them the place the reader has reached.
Result<std::uint64_t, JsonReadError> read_u64(JsonTextReader& r) {
  const auto body = [&]() -> Result<std::uint64_t, JsonReadError> {
    // Gives the next byte after white space without consuming it, so the number or other value is
    // still unread when its reader starts.
    const int c = TRY(r.parse_whitespace());
    if (c == JsonTextReader::end_of_input) return std::unexpected(r.peek_error(json_read_text::eof_while_parsing_value));
    if (c == '-' || (c >= '0' && c <= '9')) {
      // The minus sign is consumed here, because parse_integer starts at the digits and learns the
      // sign from its argument, which is true for a number without one.
      if (c == '-') r.discard();
      const Json n = TRY(r.parse_integer(c != '-'));
      if (n.is_number_unsigned()) return *n.get_ptr<const std::uint64_t*>();
      // A float is of the wrong type; a negative integer is of the right type with a value that
      // doesn't fit. So "1.5" gives "invalid type" and "-1" gives "invalid value".
      return std::unexpected(unpositioned((n.is_number_float() ? "invalid type: " : "invalid value: ") + found(n) +
                                          ", expected u64"));
    }
    // Reads a scalar to its end but only looks at the bracket of a container: "null" is reported
    // at column 4, its last byte, and "[1]" in memory at column 0. If the bytes form no value, as
    // with "x", its own syntax error is returned instead.
    const Json other = TRY(r.peek_unexpected());
    return std::unexpected(r.fix_position(unpositioned("invalid type: " + found(other) + ", expected u64")));
  };
  auto v = body();
  if (!v) return std::unexpected(r.fix_position(std::move(v).error()));
  return *v;
}

// The order of calls matters: enter_container and discard open the array, the body reads the
// element, leave_container gives the level back, and end_seq consumes the closing bracket. The
// level is returned on failure too, since nothing returns between opening and leaving.
Result<std::uint64_t, JsonReadError> read_tuple_of_u64(JsonTextReader& r) {
  const std::string expected = "a tuple of size 1";
  const int c = TRY(r.parse_whitespace());
  if (c == JsonTextReader::end_of_input) return std::unexpected(r.peek_error(json_read_text::eof_while_parsing_value));
  if (c != '[') {
    const Json other = TRY(r.peek_unexpected());
    return std::unexpected(r.fix_position(unpositioned("invalid type: " + found(other) + ", expected " + expected)));
  }
  TRY(r.enter_container());
  r.discard();
  const auto body = [&]() -> Result<std::uint64_t, JsonReadError> {
    bool first = true;
    // next_element says whether another element follows, and uses the flag to know whether a comma
    // must come first. False at the first call means "[]", which is an error for a tuple of one.
    if (!TRY(r.next_element(first))) return std::unexpected(unpositioned("invalid length 0, expected " + expected));
    return read_u64(r);
  };
  auto v = body();
  r.leave_container();
  // The closing bracket is looked for even after a failed element; the element's error wins.
  const auto closed = r.end_seq();
  // Errors that already have a position keep it: "[true]" stays at column 5, though the reader has
  // since consumed the bracket. The length error of "[]" has none yet, so it takes the place after
  // the bracket, column 2.
  if (!v) return std::unexpected(r.fix_position(std::move(v).error()));
  // Reached when the element was good but something other than the bracket follows: "[1, 2]" gives
  // "trailing characters" at the 2, and "[1,]" gives "trailing comma".
  if (!closed) return std::unexpected(closed.error());
  return *v;
}

TEST(JsonReader, PullOperationsReproduceTypedReadingTexts) {
  struct Case {
    bool tuple;
    std::string_view text;
    std::string_view in_memory;
    std::string_view from_stream = "";
  };
  // The stream is one column further where the reader has looked at a byte without consuming it.
  // For "7 x" read as a tuple, the 7 ends at column 1 in memory, while a stream has also taken in
  // the space and reports 2.
  const Case cases[] = {
      {false, "18446744073709551615", "=18446744073709551615"},
      {false, "1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
      {false, "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {false, "null", "invalid type: null, expected u64 at line 1 column 4"},
      {false, " true", "invalid type: boolean `true`, expected u64 at line 1 column 5"},
      {false, "\"abc\"", "invalid type: string \"abc\", expected u64 at line 1 column 5"},
      {false, "[1]", "invalid type: sequence, expected u64 at line 1 column 0",
       "invalid type: sequence, expected u64 at line 1 column 1"},
      {false, "  [ 7 ]", "invalid type: sequence, expected u64 at line 1 column 2",
       "invalid type: sequence, expected u64 at line 1 column 3"},
      {false, "{\"a\":1}", "invalid type: map, expected u64 at line 1 column 0",
       "invalid type: map, expected u64 at line 1 column 1"},
      {false, "x", "expected value at line 1 column 1"},
      {false, "", "EOF while parsing a value at line 1 column 0"},
      {false, "7 x", "trailing characters at line 1 column 3"},
      {true, "  [ 7 ]  ", "=7"},
      {true, "7 x", "invalid type: integer `7`, expected a tuple of size 1 at line 1 column 1",
       "invalid type: integer `7`, expected a tuple of size 1 at line 1 column 2"},
      {true, "[-5]", "invalid value: integer `-5`, expected u64 at line 1 column 3",
       "invalid value: integer `-5`, expected u64 at line 1 column 4"},
      {true, "[true]", "invalid type: boolean `true`, expected u64 at line 1 column 5"},
      {true, "[]", "invalid length 0, expected a tuple of size 1 at line 1 column 2"},
      {true, "[1, 2]", "trailing characters at line 1 column 5"},
      {true, "[1,]", "trailing comma at line 1 column 4"},
      {true, "[1 2]", "trailing characters at line 1 column 4"},
      {true, "[1", "EOF while parsing a list at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Runs either typed reader and then requires the end of the text, so "7 x" fails although its
    // number is good. The inner function is there for TRY, which returns from the function around
    // it.
    const auto run = [&](JsonTextReader& r) -> std::string {
      const auto v = [&]() -> Result<std::uint64_t, JsonReadError> {
        const auto n = TRY(c.tuple ? read_tuple_of_u64(r) : read_u64(r));
        TRY(r.end());
        return n;
      }();
      return v ? "=" + std::to_string(*v) : v.error().to_string();
    };
    JsonTextReader in_memory(c.text);
    EXPECT_EQ(run(in_memory), c.in_memory);
    // Chunks of two bytes split nearly every token of the table.
    StringByteSource source(c.text, 2);
    JsonTextReader streamed(source);
    EXPECT_EQ(run(streamed), c.from_stream.empty() ? c.in_memory : c.from_stream);
  }
}

TEST(JsonReader, ObjectWalkSeesMembersInTextOrderWithRepeats) {
  JsonTextReader r(R"( {"b": 1, "a": [true, null], "b": "x"} )");
  // Looks at the brace without consuming it; the discard two lines below does that, after the
  // level has been counted.
  ASSERT_EQ(*r.parse_whitespace(), '{');
  ASSERT_TRUE(r.enter_container());
  r.discard();
  std::vector<std::string> keys;
  bool first = true;
  for (;;) {
    // There are two layers: a failed result is an error, and a good result without a key means
    // that the closing brace is next. They must be told apart before the key is used.
    auto key = r.next_key(first);
    ASSERT_TRUE(key) << key.error().to_string();
    if (!*key) break;
    keys.push_back(**key);
    // The colon and the value have to be consumed before next_key is called again, since it
    // expects a comma or the closing brace.
    ASSERT_TRUE(r.parse_object_colon());
    ASSERT_TRUE(r.ignore_value());
  }
  r.leave_container();
  // next_key has only seen the closing brace; this call consumes it, and without it the following
  // end() would find the brace as trailing text.
  ASSERT_TRUE(r.end_map());
  ASSERT_TRUE(r.end());
  // "b" appears twice and ahead of "a": the pull operations neither sort nor merge keys, unlike
  // parse_value, which builds an object.
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
}

// A key read as a view is the key next_key gives, and fails where next_key fails with the same
// text and position, whether it is its own text or had to be unescaped (also from a stream).
TEST(JsonReader, KeysReadAsViewsAreTheKeysReadAsTexts) {
  const std::string_view cases[] = {
      R"({"plain": 1, "b": 2})",
      R"({"": 1})",
      R"({"esc\"aped\u0041": 1, "after": 2})",
      "{\"caf\xc3\xa9\": 1, \"x\": 2}",
      "{\"bad\xff\": 1}",
      "{\"ctl\x01\": 1}",
      R"({"open)",
      R"({"a": 1,})",
      R"({"a": 1 "b": 2})",
      R"({1: 2})",
      R"({"a": 1, )",
  };
  // Every key up to the end or the first failure, then that failure.
  const auto walk = [](JsonTextReader& r, bool as_view) {
    // Keys and the final error go into one list, so a single comparison covers the keys, their
    // order and the place where the walk stopped.
    std::vector<std::string> seen;
    if (!r.parse_whitespace() || !r.enter_container()) return seen;
    r.discard();
    bool first = true;
    // Room for keys that can't be shown as a view of their own text, such as those with escapes.
    // It lives outside the loop so that it outlasts each view handed out.
    std::string scratch;
    for (;;) {
      std::optional<std::string> key;
      if (as_view) {
        auto view = r.next_key_view(first, scratch);
        // The "! " marks an error in the list. The comma operator appends the error first and then
        // returns the list in the same statement.
        if (!view) return seen.push_back("! " + view.error().to_string()), seen;
        // Copied at once, because the view may point into scratch or the reader's buffer, and both
        // can change with the next read.
        if (*view) key = std::string(**view);
      } else {
        auto text = r.next_key(first);
        if (!text) return seen.push_back("! " + text.error().to_string()), seen;
        key = *text;
      }
      if (!key) return seen;
      seen.push_back(*key);
      // A fault in the colon or value is noted without its text, as only the reading of keys is
      // being compared; both ways use the same calls for this part.
      if (!r.parse_object_colon() || !r.ignore_value()) return seen.push_back("! value"), seen;
    }
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text);
    JsonTextReader as_text(text);
    const std::vector<std::string> expected = walk(as_text, false);
    // A walk that fails to open the object returns an empty list, and two empty lists would
    // compare equal. Each text here gives at least one key or an error.
    EXPECT_FALSE(expected.empty());
    JsonTextReader in_memory(text);
    EXPECT_EQ(walk(in_memory, true), expected);
    // With three bytes a read, keys such as "plain" are cut across refills, so the view can't
    // simply point at the bytes of one read.
    StringByteSource source(text, 3);
    JsonTextReader streamed(source);
    EXPECT_EQ(walk(streamed, true), expected);
  }
}

}  // namespace
}  // namespace vornakel::support
