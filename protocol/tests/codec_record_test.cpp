// Records through every road (value tree read directly, value tree as buffered content, JSON
// text) in both forms, with the exact texts of every refusal.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "protocol/tests/codec_roads.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::codec_record_test {
namespace {

// One field of every presence.
struct Probe {
  // In the object form this is the one key that must be there. Null is not taken for absent:
  // `{"id":null}` fails as a wrong type, where `{}` fails as a missing field.
  std::string id;                      // required
  // Absent and null both leave this empty in the object form. In the array form its place must be
  // filled, so `["a"]` is refused while `["a",null]` reads.
  std::optional<std::uint64_t> count;  // optional
  // Null is refused here, since the field has no empty state to stand for it. The value is written
  // even when it is the default, which is why the expected outputs for a bare `id` still carry
  // `"level":7`.
  std::uint64_t level = 7;             // defaulted (7)
  // Null reads the same as absent in both forms, and an empty value is left out of the written
  // text.
  std::optional<bool> flag;            // defaulted (none)
  // The type can hold "none", but only leaving the field out gives that state; an explicit null is
  // an error that expects a boolean. When empty it isn't written either.
  std::optional<bool> strict;          // defaulted, but null refused
};
// The order listed here is the order of the array form: `["a",3,9,true,false]` fills id, count,
// level, flag, strict. Moving an entry changes what the array cases mean, while the expected
// outputs list their keys alphabetically and would stay as they are.
VORNAKEL_RECORD(Probe, ignore_unknown_keys,
                VORNAKEL_FIELD(id),
                VORNAKEL_FIELD(count, optional),
                VORNAKEL_FIELD(level, defaulted),
                VORNAKEL_FIELD(flag, defaulted),
                VORNAKEL_FIELD(strict, defaulted_not_null))

// A refusing record of a required text and a defaulted boolean.
struct RunProbe {
  std::string automation_id;
  std::optional<bool> confirmed;
};
// The listed order shows up twice in the expected results: in the array form, `["a1",true]`, and
// in the refusal of an unknown key, which names the fields as "`automation_id` or `confirmed`".
VORNAKEL_RECORD(RunProbe, refuse_unknown_keys,
                VORNAKEL_FIELD(automation_id),
                VORNAKEL_FIELD(confirmed, defaulted))

// One field of each value type.
struct Kinds {
  // Every field of this record is defaulted and left out when empty, so a case can give one key
  // alone and see only that key come back.
  std::optional<std::string> text;
  std::optional<bool> boolean;
  std::optional<std::uint64_t> unsigned_integer;
  std::optional<std::int64_t> signed_integer;
  // An integer in the input is accepted and becomes a double, so 5 is written back as 5.0.
  std::optional<double> number;
  // The length is part of the type: two elements or four are refused, with a message that for the
  // long case differs by road.
  std::optional<std::array<double, 3>> triple;
  std::optional<std::array<double, 4>> quadruple;
  std::optional<std::vector<std::string>> texts;
  std::optional<codec::JsonObject> object;
  // Keeps the JSON as it was given, including the difference between 1 and 1.0.
  std::optional<Json> value;
  // Takes a string, a number or a boolean. Numbers come back as doubles (7 is written as 7.0) and
  // the string "7" stays a string. A list or map gets one general message that doesn't name the
  // kind found.
  std::optional<codec::Scalar> scalar;
};
VORNAKEL_RECORD(Kinds, ignore_unknown_keys,
                VORNAKEL_FIELD(text, defaulted), VORNAKEL_FIELD(boolean, defaulted),
                VORNAKEL_FIELD(unsigned_integer, defaulted),
                VORNAKEL_FIELD(signed_integer, defaulted), VORNAKEL_FIELD(number, defaulted),
                VORNAKEL_FIELD(triple, defaulted), VORNAKEL_FIELD(quadruple, defaulted),
                VORNAKEL_FIELD(texts, defaulted), VORNAKEL_FIELD(object, defaulted),
                VORNAKEL_FIELD(value, defaulted), VORNAKEL_FIELD(scalar, defaulted))

// A map of records and a map of numbers.
struct Catalogue {
  std::map<std::string, RunProbe> runs;
  // Unlike an empty std::optional, a defaulted map that was not given is still written, as
  // `"counts":{}`.
  std::map<std::string, std::uint64_t> counts;
};
VORNAKEL_RECORD(Catalogue, ignore_unknown_keys,
                VORNAKEL_FIELD(runs),
                VORNAKEL_FIELD(counts, defaulted))

// The protocol's own empty payload record.
using protocol::Empty;

// A required JSON value: null is a value, absence is not.
struct Component {
  std::string target;
  // Being required without being a std::optional, this tells a given null, which is kept and
  // written back, from a missing key, which is an error.
  Json value;
};
VORNAKEL_RECORD(Component, ignore_unknown_keys, VORNAKEL_FIELD(target), VORNAKEL_FIELD(value))

using codec::ReadResult;
using namespace codec_roads;

// An expected result is a single string: "=" followed by the record written back as JSON when
// reading succeeds, otherwise the error text. Since an empty string means "same as direct", an
// empty outcome can't be expected for the buffered or text road.
struct Case {
  std::string input;
  std::string direct;    // value tree, read directly
  std::string buffered;  // "" when it reads as `direct`
  std::string text;      // "" when it reads as `direct`
};

// T can't be deduced from the cases, so callers name the record. The checks use EXPECT, so a
// mismatch on one road still lets the remaining roads and cases run.
template <class T>
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    for (Road road : {Road::direct, Road::buffered, Road::text}) {
      std::string expected = c.direct;
      if (road == Road::buffered && !c.buffered.empty()) expected = c.buffered;
      if (road == Road::text && !c.text.empty()) expected = c.text;
      // The road and input are streamed because all cases share this line, and a failure would
      // otherwise not tell which one it was.
      EXPECT_EQ(outcome<T>(road, c.input), expected) << road_name(road) << " " << c.input;
    }
  }
}

// What Probe writes when only `id` was given: the three empty optionals vanish, `level` stays.
const std::string probe_defaults = R"(={"id":"a","level":7})";

TEST(CodecRecord, EveryPresenceInBothForms) {
  // Columns count from 1 and point at the last character read. In `{"id":"a","strict":null}` the
  // null ends at column 23; a missing field is noticed at the closing brace, so `{}` gives column
  // 2. For a surplus element the text road stops at that element, column 21, without counting the
  // rest. That is why the unfinished input ending in a comma still gives "trailing characters"
  // there, while the other two roads need a whole tree first and report the parse error.
  run<Probe>({
      // Object form: only the required field must be there; null is "not given" for the
      // optional and the defaulted (none) field.
      {R"({"id":"a"})", probe_defaults, "", ""},
      {R"({"id":"a","count":null,"flag":null})", probe_defaults, "", ""},
      {R"({"flag":true,"level":9,"count":3,"strict":false,"id":"a"})",
       R"(={"count":3,"flag":true,"id":"a","level":9,"strict":false})", "", ""},
      {R"({"id":"a","other":{"deep":[1,2]},"x":null})", probe_defaults, "", ""},
      {R"({})", "missing field `id`", "", "missing field `id` at line 1 column 2"},
      {R"({"count":1})", "missing field `id`", "", "missing field `id` at line 1 column 11"},
      {R"({"id":"a","strict":null})", "invalid type: null, expected a boolean", "",
       "invalid type: null, expected a boolean at line 1 column 23"},
      {R"({"id":"a","level":null})", "invalid type: null, expected u64", "",
       "invalid type: null, expected u64 at line 1 column 22"},
      {R"({"id":null})", "invalid type: null, expected a string", "",
       "invalid type: null, expected a string at line 1 column 10"},
      // Array form: the optional field must be present (null allowed); the defaulted ones may
      // be left off the end.
      {R"(["a",null])", probe_defaults, "", ""},
      {R"(["a",3,9,true,false])", R"(={"count":3,"flag":true,"id":"a","level":9,"strict":false})",
       "", ""},
      {R"(["a",null,7,null])", probe_defaults, "", ""},
      {R"(["a",null,7,null,null])", "invalid type: null, expected a boolean", "",
       "invalid type: null, expected a boolean at line 1 column 21"},
      {R"(["a"])", "invalid length 1, expected struct Probe with 5 elements", "",
       "invalid length 1, expected struct Probe with 5 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Probe with 5 elements", "",
       "invalid length 0, expected struct Probe with 5 elements at line 1 column 2"},
      {R"(["a",1,2,true,false,9])", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence",
       "trailing characters at line 1 column 21"},
      {R"(["a",1,2,true,false,9,)", "unparsable input: EOF while parsing a value at line 1 column 22",
       "unparsable input: EOF while parsing a value at line 1 column 22",
       "trailing characters at line 1 column 21"},
      // Other kinds where the record is expected.
      {"null", "invalid type: null, expected struct Probe", "",
       "invalid type: null, expected struct Probe at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Probe", "",
       "invalid type: boolean `true`, expected struct Probe at line 1 column 4"},
      {"-5", "invalid type: integer `-5`, expected struct Probe", "",
       "invalid type: integer `-5`, expected struct Probe at line 1 column 2"},
      {"2.0", "invalid type: floating point `2.0`, expected struct Probe", "",
       "invalid type: floating point `2.0`, expected struct Probe at line 1 column 3"},
      {R"("a\"b")", R"(invalid type: string "a\"b", expected struct Probe)", "",
       R"(invalid type: string "a\"b", expected struct Probe at line 1 column 6)"},
  });
}

// The repetition is reported at the end of the second key, before its value is read: column 14 in
// the first case. A null counts as a first occurrence, so `count` given as null and then as 5 is
// still a duplicate in text.
TEST(CodecRecord, RepeatedKeyIsSeenOnlyInText) {
  // A parsed tree keeps the later value; the text still shows both.
  run<Probe>({
      {R"({"id":"a","id":"b"})", R"(={"id":"b","level":7})", "",
       "duplicate field `id` at line 1 column 14"},
      {R"({"count":null,"count":5,"id":"a"})", R"(={"count":5,"id":"a","level":7})", "",
       "duplicate field `count` at line 1 column 21"},
      // A failing first value is reported before the repetition.
      {R"({"id":5,"id":"a"})", R"(={"id":"a","level":7})", "",
       "invalid type: integer `5`, expected a string at line 1 column 7"},
  });
}

// `["a1"]` reads because the field left off the end is defaulted. The "with 2 elements" in the
// length message counts all fields, not the least that would do: `[]` is refused with it although
// one element is enough.
TEST(CodecRecord, RefusingRecordAndItsWorkedExample) {
  run<RunProbe>({
      {R"({"automation_id":"a1"})", R"(={"automation_id":"a1"})", "", ""},
      {R"(["a1",true])", R"(={"automation_id":"a1","confirmed":true})", "", ""},
      {R"(["a1"])", R"(={"automation_id":"a1"})", "", ""},
      {R"({"automation_id":"a1","confirmed":null})", R"(={"automation_id":"a1"})", "", ""},
      {R"({"confirmed":true})", "missing field `automation_id`", "",
       "missing field `automation_id` at line 1 column 18"},
      {R"({"automation_id":"a1","extra":1})",
       "unknown field `extra`, expected `automation_id` or `confirmed`", "",
       "unknown field `extra`, expected `automation_id` or `confirmed` at line 1 column 29"},
      // The refused key is reported before a later entry is read; a tree meets keys sorted.
      {R"({"zz":1,"automation_id":5})",
       "invalid type: integer `5`, expected a string", "",
       "unknown field `zz`, expected `automation_id` or `confirmed` at line 1 column 5"},
      {R"(["a1",true,3])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence",
       "trailing characters at line 1 column 12"},
      {R"([])", "invalid length 0, expected struct RunProbe with 2 elements", "",
       "invalid length 0, expected struct RunProbe with 2 elements at line 1 column 2"},
  });
}

// Unknown keys are ignored in the object form, but the array form has no such leniency: with no
// fields to fill, a single element is already one too many.
TEST(CodecRecord, EmptyRecord) {
  run<Empty>({
      {"{}", "={}", "", ""},
      {R"({"anything":[1,{"x":null}]})", "={}", "", ""},
      {"[]", "={}", "", ""},
      {"[1]", "invalid length 1, expected fewer elements in array",
       "invalid length 1, expected 0 elements in sequence", "trailing characters at line 1 column 2"},
      {"null", "invalid type: null, expected struct Empty", "",
       "invalid type: null, expected struct Empty at line 1 column 4"},
  });
}

TEST(CodecRecord, RequiredJsonValueTakesNull) {
  run<Component>({
      {R"({"target":"o","value":null})", R"(={"target":"o","value":null})", "", ""},
      {R"({"target":"o"})", "missing field `value`", "", "missing field `value` at line 1 column 14"},
      {R"({"target":"o","value":{"b":1,"a":[1.0,-2]}})",
       R"(={"target":"o","value":{"a":[1.0,-2],"b":1}})", "", ""},
  });
}

// Maps read on every road and are written in key order. A key repeated in text keeps the later
// entry (a value tree can't repeat one); an entry's error is the entry record's own.
TEST(CodecRecord, MapsOfRecordsAndNumbers) {
  // An entry may use either form of its record, so `["y",true]` stands beside an object. A wrong
  // scalar is reported at its end, but a wrong list just before its bracket: `{"runs":[]}` gives
  // column 8 and the bracket is at 9. For -1 the message says "invalid value", not "invalid type",
  // because it is an integer, only out of range.
  run<Catalogue>({
      {R"({"runs":{"b":{"automation_id":"x"},"a":["y",true]}})",
       R"(={"counts":{},"runs":{"a":{"automation_id":"y","confirmed":true},"b":{"automation_id":"x"}}})", "", ""},
      {R"({"runs":{},"counts":{"n":1,"m":2}})", R"(={"counts":{"m":2,"n":1},"runs":{}})", "", ""},
      {R"({"runs":{"a":{"automation_id":"x"},"a":{"automation_id":"z"}}})", R"(={"counts":{},"runs":{"a":{"automation_id":"z"}}})",
       "", ""},
      {R"({"runs":[]})", "invalid type: sequence, expected a map", "", "invalid type: sequence, expected a map at line 1 column 8"},
      {R"({"runs":{"a":5}})", "invalid type: integer `5`, expected struct RunProbe", "",
       "invalid type: integer `5`, expected struct RunProbe at line 1 column 14"},
      {R"({"runs":{"a":{}}})", "missing field `automation_id`", "", "missing field `automation_id` at line 1 column 15"},
      {R"({"runs":{},"counts":{"n":-1}})", "invalid value: integer `-1`, expected u64", "",
       "invalid value: integer `-1`, expected u64 at line 1 column 27"},
  });
}

// The value types, each given every JSON kind and the edge numbers.
TEST(CodecRecord, ValueTypesRefuseOtherKinds) {
  // One value for one field of Kinds, with the expected error written without a position so that
  // the same text serves all three roads.
  struct KindCase {
    std::string field;
    std::string value;
    std::string expected;  // "" when accepted
  };
  // The edge numbers show how a number's kind is settled before its range. 18446744073709551615 is
  // 2^64-1 and fits u64; one more fits no integer, becomes a double and fails as a floating point.
  // 9223372036854775808 is 2^63, a good unsigned integer, so i64 refuses it as an invalid value.
  // 2.0 and 1e3 are floating point by spelling, whole or not. In `[1,"a"]` the bad element is met
  // before the short length, so its error wins.
  const std::vector<KindCase> cases = {
      {"text", "5", "invalid type: integer `5`, expected a string"},
      {"text", "true", "invalid type: boolean `true`, expected a string"},
      {"text", "[]", "invalid type: sequence, expected a string"},
      {"text", "{}", "invalid type: map, expected a string"},
      {"text", R"(" padded ")", ""},
      {"boolean", "1", "invalid type: integer `1`, expected a boolean"},
      {"boolean", R"("true")", R"(invalid type: string "true", expected a boolean)"},
      {"unsigned_integer", "-5", "invalid value: integer `-5`, expected u64"},
      {"unsigned_integer", "5.0", "invalid type: floating point `5.0`, expected u64"},
      {"unsigned_integer", "2.0", "invalid type: floating point `2.0`, expected u64"},
      {"unsigned_integer", "1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"unsigned_integer", "18446744073709551615", ""},
      {"unsigned_integer", "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"unsigned_integer", R"("5")", R"(invalid type: string "5", expected u64)"},
      {"signed_integer", "9223372036854775807", ""},
      {"signed_integer", "-9223372036854775808", ""},
      {"signed_integer", "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"signed_integer", "18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"signed_integer", "2.0", "invalid type: floating point `2.0`, expected i64"},
      {"signed_integer", "{}", "invalid type: map, expected i64"},
      {"number", "5", ""},
      {"number", "-9223372036854775808", ""},
      {"number", "1.5", ""},
      {"number", R"("1")", R"(invalid type: string "1", expected f64)"},
      {"number", "[]", "invalid type: sequence, expected f64"},
      {"triple", "[1,2.5,-3]", ""},
      {"triple", "[1,2]", "invalid length 2, expected an array of length 3"},
      {"triple", "[]", "invalid length 0, expected an array of length 3"},
      {"triple", R"([1,"a",3])", R"(invalid type: string "a", expected f64)"},
      {"triple", R"([1,"a"])", R"(invalid type: string "a", expected f64)"},
      {"triple", R"({"x":1})", "invalid type: map, expected an array of length 3"},
      {"triple", "false", "invalid type: boolean `false`, expected an array of length 3"},
      {"quadruple", "[0,0,0,1]", ""},
      {"quadruple", "[0,0,1]", "invalid length 3, expected an array of length 4"},
      {"texts", "[]", ""},
      {"texts", R"("a")", R"(invalid type: string "a", expected a sequence)"},
      {"texts", R"({"0":"a"})", "invalid type: map, expected a sequence"},
      {"texts", R"(["a","b",3])", "invalid type: integer `3`, expected a string"},
      {"object", "{}", ""},
      {"object", "[]", "invalid type: sequence, expected a map"},
      {"object", R"("m")", R"(invalid type: string "m", expected a map)"},
      {"value", R"([1,{"k":-1.5e-7}])", ""},
      {"scalar", "7", ""},
      {"scalar", R"("7")", ""},
      {"scalar", "false", ""},
      {"scalar", "[]", "data did not match any variant of untagged enum Scalar"},
      {"scalar", "{}", "data did not match any variant of untagged enum Scalar"},
  };
  for (const auto& c : cases) {
    // The value is pasted in as raw JSON, so a string case carries its own quotes: field `text`
    // with value 5 becomes `{"text":5}`.
    std::string input = "{\"" + c.field + "\":" + c.value + "}";
    // Both roads are held to the same text here, so inputs on which they differ, such as arrays
    // that are too long, have to be tested elsewhere.
    for (Road road : {Road::direct, Road::buffered}) {
      std::string got = outcome<Kinds>(road, input);
      if (c.expected.empty()) {
        // Only success is checked, not the value read; the exact values are compared in
        // ValuesReadBackExactly.
        EXPECT_EQ(got.substr(0, 1), "=") << road_name(road) << " " << input << ": " << got;
      } else {
        EXPECT_EQ(got, c.expected) << road_name(road) << " " << input;
      }
    }
    // The text road gives the same text, with a position.
    std::string got = outcome<Kinds>(Road::text, input);
    if (c.expected.empty()) {
      EXPECT_EQ(got.substr(0, 1), "=") << input << ": " << got;
    } else {
      // The 9 is the length of " at line ", so the comparison covers the message and the start of
      // the position but not its numbers. If the outcome is shorter, substr returns what there is
      // and the comparison simply fails.
      EXPECT_EQ(got.substr(0, c.expected.size() + 9), c.expected + " at line ") << input;
    }
  }
}

// The fourth element is never read as a number: with "x" in its place the results are the same as
// with 4, a length or trailing error and not a type error. Column 18 is where that element begins.
TEST(CodecRecord, LongNumberArraysDependOnTheRoad) {
  run<Kinds>({
      {R"({"triple":[1,2,3,4]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence",
       "trailing characters at line 1 column 18"},
      {R"({"triple":[1,2,3,"x"]})", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence",
       "trailing characters at line 1 column 18"},
  });
}

TEST(CodecRecord, ValuesReadBackExactly) {
  // Shows which numbers change spelling: those held as doubles gain ".0", while `signed_integer`
  // and the kept JSON in `value` come back as given.
  run<Kinds>({
      {R"({"number":5,"scalar":7,"signed_integer":7,"triple":[1,2.5,-3]})",
       R"(={"number":5.0,"scalar":7.0,"signed_integer":7,"triple":[1.0,2.5,-3.0]})", "", ""},
      {R"({"object":{"b":1,"a":2},"texts":["x",""],"value":[1,-1,1.0]})",
       R"(={"object":{"a":2,"b":1},"texts":["x",""],"value":[1,-1,1.0]})", "", ""},
      {R"({"scalar":"7","text":"日本語"})", R"(={"scalar":"7","text":"日本語"})", "", ""},
      // Kept JSON keeps the later of two equal keys, whatever the road.
      {R"({"object":{"b":1,"b":2},"value":{"k":[],"k":{}}})", R"(={"object":{"b":2},"value":{"k":{}}})",
       "", ""},
  });
}

// A text where something else stands, in each place a value can stand: a field in the object
// form, an element of the array form, an element of a list.
TEST(CodecRecord, EveryKindInEveryPosition) {
  // Each pair is a JSON text and the words an error uses for it. Strings are left out because all
  // three positions expect one and would accept it.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"null", "null"},         {"true", "boolean `true`"}, {"0", "integer `0`"},
      {"-5", "integer `-5`"},   {"1.5", "floating point `1.5`"}, {"[]", "sequence"},
      {"[\"a\"]", "sequence"}, {"{}", "map"},              {"{\"a\":1}", "map"},
  };
  for (const auto& [value, found] : kinds) {
    std::string expected = "invalid type: " + found + ", expected a string";
    // The null after the value fills the place of `count`, which the array form requires, so the
    // array's length is no reason for refusal.
    for (std::string input : {"{\"id\":" + value + "}", "[" + value + ",null]",
                              "{\"texts\":[\"a\"," + value + "]}"}) {
      // The list input belongs to Kinds and the other two to Probe; the record to read is picked
      // by how the input starts.
      bool list = input.starts_with("{\"texts");
      for (Road road : {Road::direct, Road::buffered, Road::text}) {
        std::string got = list ? outcome<Kinds>(road, input) : outcome<Probe>(road, input);
        // The column differs with each value and position, so it is cut off before comparing. If
        // there is no position, find returns npos and the whole outcome is kept.
        if (road == Road::text) got = got.substr(0, got.find(" at line "));
        EXPECT_EQ(got, expected) << road_name(road) << " " << input;
      }
    }
  }
}

TEST(CodecRecord, TextRoadReportsSyntaxAndTrailingText) {
  // The record itself is complete at column 10; the rest of the text is still looked at, the space
  // is skipped and the `x` at column 12 is refused.
  EXPECT_EQ(outcome<Probe>(Road::text, R"({"id":"a"} x)"), "trailing characters at line 1 column 12");
  EXPECT_EQ(outcome<Probe>(Road::text, R"({"id":"a",})"), "trailing comma at line 1 column 11");
  // A newline starts the column count again, so column 10 is the brace on the second line, met
  // where the last letter of `true` was due.
  EXPECT_EQ(outcome<Probe>(Road::text, "{\n\"id\": tru}"), "expected ident at line 2 column 10");
  EXPECT_EQ(outcome<Probe>(Road::text, "{\"id\":\"a\",\n\"count\":-}"),
            "invalid number at line 2 column 10");
  // Nothing has been read yet, hence column 0, which the other cases don't reach.
  EXPECT_EQ(outcome<Probe>(Road::text, ""), "EOF while parsing a value at line 1 column 0");
  // An ignored value is still checked for syntax.
  EXPECT_EQ(outcome<Probe>(Road::text, R"({"id":"a","x":[1,}])"),
            "expected value at line 1 column 18");
}

}  // namespace
}  // namespace vornakel::protocol::codec_record_test
