// Writers from the same tables: number kinds follow the field kinds, absent values are left
// out (or written as null where a field says so), non-finite floats become null.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json_same_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::codec_writer_test {
namespace {

// Covers three presences: `name` is required, `tags` optional, `is_private` defaulted. The last
// has its JSON key given apart because `private` is a C++ keyword and cannot name a member.
struct Shape {
  std::string name;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> is_private;
};
VORNAKEL_RECORD(Shape, ignore_unknown_keys, VORNAKEL_FIELD(name), VORNAKEL_FIELD(tags, optional),
                VORNAKEL_FIELD_AS("private", is_private, defaulted))

enum class PickKind { shape, none };
// A record without fields: written as a variant it leaves the tag alone in the object, and its
// array form is the tag with nothing after it.
struct PickNone {};
VORNAKEL_RECORD(PickNone, ignore_unknown_keys)
struct Pick : codec::TaggedValue<PickKind, Shape, PickNone> {};
// The variants stand in the order of the enumerators of PickKind and of the payload types of Pick,
// so `shape` goes with "pick.shape" and `none` with "pick.none".
VORNAKEL_TAGGED(Pick, "type", VORNAKEL_VARIANT("pick.shape", Shape),
                VORNAKEL_VARIANT("pick.none", PickNone))

struct Everything {
  std::uint64_t count = 0;
  // Two signed members, since the kind written depends on the value: sample() gives -1 here, which
  // stays signed, and 7 to `above`, which is written as unsigned.
  std::int64_t below = 0;
  std::int64_t above = 0;
  double whole = 0.0;
  double broken = 0.0;
  std::array<double, 3> position{};
  std::optional<std::string> left_out;
  std::optional<std::string> written_null;
  std::vector<std::string> empty;
  StateScope scope = StateScope::session;
  codec::Scalar scalar;
  Pick pick;
  std::vector<Shape> shapes;
};
// `left_out` and `written_null` are both empty in sample(); the flag alone decides that the first
// gets no key and the second gets a null.
VORNAKEL_RECORD(Everything, ignore_unknown_keys,
                VORNAKEL_FIELD(count), VORNAKEL_FIELD(below), VORNAKEL_FIELD(above),
                VORNAKEL_FIELD(whole), VORNAKEL_FIELD(broken), VORNAKEL_FIELD(position),
                VORNAKEL_FIELD(left_out, optional),
                VORNAKEL_FIELD(written_null, optional, write_null_when_absent),
                VORNAKEL_FIELD(empty), VORNAKEL_FIELD(scope), VORNAKEL_FIELD(scalar),
                VORNAKEL_FIELD(pick), VORNAKEL_FIELD(shapes))

Everything sample() {
  Everything e;
  // 2^64 - 1 does not fit a signed 64-bit integer, so a detour through one would show up as -1 in
  // the text.
  e.count = std::numeric_limits<std::uint64_t>::max();
  e.below = -1;
  e.above = 7;
  e.whole = 2.0;
  // JSON has no text for NaN or infinity. One stands here in a plain member and one in the middle
  // of a triple, where the null must keep its place so that -3.0 stays third.
  e.broken = std::nan("");
  e.position = {1.0, std::numeric_limits<double>::infinity(), -3.0};
  e.scope = StateScope::scene;
  // A string that looks like a number has to come back as "3" with its quotes, not as 3.
  e.scalar = std::string("3");
  e.pick.type = PickKind::shape;
  // An empty list is a value and is written as `[]`; the Shape in `shapes` below has no list at
  // all and gets no `tags` key.
  e.pick.payload = Shape{"s", std::vector<std::string>{}, std::nullopt};
  e.shapes = {Shape{"a", std::nullopt, true}};
  return e;
}

TEST(CodecWriter, NumberKindsAndAbsentValues) {
  Json written = codec::write_value(sample());
  // Keys come out sorted, not as declared, and the tag "type" is sorted in among the keys of the
  // payload.
  EXPECT_EQ(support::to_compact_json(written),
            R"({"above":7,"below":-1,"broken":null,"count":18446744073709551615,"empty":[],)"
            R"("pick":{"name":"s","tags":[],"type":"pick.shape"},"position":[1.0,null,-3.0],)"
            R"("scalar":"3","scope":"scene","shapes":[{"name":"a","private":true}],"whole":2.0,)"
            R"("written_null":null})");
  // The text `7` looks the same for a signed and an unsigned number, so the kind is asked of the
  // tree itself.
  EXPECT_TRUE(written["above"].is_number_unsigned());
  EXPECT_TRUE(written["whole"].is_number_float());
  EXPECT_TRUE(codec::write_value(codec::Scalar{3.0}).is_number_float());
  EXPECT_EQ(support::to_compact_json(codec::write_value(codec::Scalar{true})), "true");
}

TEST(CodecWriter, DeclaredOrderAndRoundTrip) {
  // This writer gives a list of key and value pairs, which keeps the order of the table that a
  // sorted object loses. `left_out` is missing from it while `written_null` is there.
  auto members = codec::write_in_declared_order(sample());
  std::string order;
  for (const auto& [key, value] : members) order += key + " ";
  EXPECT_EQ(order, "count below above whole broken position written_null empty scope scalar pick "
                   "shapes ");

  Everything e = sample();
  // The NaN and the infinity are replaced because they are written as null, which a float field
  // does not read back.
  e.broken = 0.5;
  e.position[1] = 2.0;
  Json written = codec::write_value(e);
  auto read = codec::read_value<Everything>(written);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // Everything has no equality of its own, so the value read is written again and the two trees
  // are compared.
  EXPECT_TRUE(support::json_equal(codec::write_value(*read), written));
  // The same record read back from its compact text.
  auto from_text = codec::read_text<Everything>(support::to_compact_json(written));
  ASSERT_TRUE(from_text.has_value()) << from_text.error().to_string();
  EXPECT_TRUE(support::json_equal(codec::write_value(*from_text), written));
}

TEST(CodecWriter, TaggedValueWithEmptyRecord) {
  Pick pick;
  pick.type = PickKind::none;
  pick.payload = PickNone{};
  EXPECT_EQ(support::to_compact_json(codec::write_value(pick)), R"({"type":"pick.none"})");
  // In the array form the first element is the tag and the rest are the fields of the record, here
  // none.
  auto read = codec::read_value<Pick>(Json::array({"pick.none"}));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->type, PickKind::none);
  // The tag is not counted: two elements in the array make a length of 1 against 0 fields.
  EXPECT_EQ(codec::read_value<Pick>(Json::array({"pick.none", 1})).error().message,
            "invalid length 1, expected 0 elements in sequence");
}

// A value is held against a value sent, as its writer would write it, without writing it: the
// same answer as comparing the written text, for every kind of member.
TEST(CodecWriter, AValueHeldAgainstWhatWasSentAnswersAsItsWrittenText) {
  const std::string written = support::to_compact_json(codec::write_value(sample()));
  // Replaces the first place where `from` occurs. A pattern that is not found is reported, since
  // the row would otherwise compare the unchanged text.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = written;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string name;
    std::string sent;
    bool same;
  };
  // Apart from the first and last rows, each changes one spot of the written text. Number kinds
  // count, so 7 and 7.0 differ. The -1 sent for `count` has the same 64 bits as
  // 18446744073709551615, so comparing after a cast would wrongly call them the same.
  const std::vector<Case> cases = {
      {"as written", written, true},
      {"an unsigned integer written as a float", with(R"("above":7)", R"("above":7.0)"), false},
      {"a signed integer written as a float", with(R"("below":-1)", R"("below":-1.0)"), false},
      {"a count beyond the signed range sent signed", with(R"("count":18446744073709551615)", R"("count":-1)"), false},
      {"a float written as an integer", with(R"("whole":2.0)", R"("whole":2)"), false},
      {"a float in a triple written as an integer", with(R"(-3.0])", R"(-3])"), false},
      {"a number where a non-finite float writes null", with(R"("broken":null)", R"("broken":0.0)"), false},
      {"a null written for an absent member left out", with(R"(,"written_null":null)", ""), false},
      {"a key the record does not write", with(R"({"above")", R"({"more":1,"above")"), false},
      {"another variant's tag", with(R"("type":"pick.shape")", R"("type":"pick.none")"), false},
      {"no tag", with(R"(,"type":"pick.shape")", ""), false},
      {"a key the variant's record does not write", with(R"("tags":[])", R"("tags":[],"x":1)"), false},
      {"another enum name", with(R"("scope":"scene")", R"("scope":"session")"), false},
      {"a nested record's key it does not write", with(R"("private":true)", R"("private":true,"x":1)"), false},
      {"a nested record's other value", with(R"("private":true)", R"("private":false)"), false},
      {"a list's element", with(R"("empty":[])", R"("empty":[""])"), false},
      {"a scalar of another kind", with(R"("scalar":"3")", R"("scalar":3)"), false},
      {"no object", "[]", false},
  };
  const Everything value = sample();
  for (const Case& c : cases) {
    const auto sent = support::parse_json_text(c.sent);
    ASSERT_TRUE(sent.has_value()) << c.name;
    EXPECT_EQ(codec::written_as(value, *sent), c.same) << c.name;
    // The line above checks the answer against the table; this one ties it to a comparison with
    // the tree really written, so the two ways of comparing cannot drift apart.
    EXPECT_EQ(codec::written_as(value, *sent), support::json_same_text(codec::write_value(value), *sent)) << c.name;
  }
  // Signed zeros differ, as their texts do.
  Everything zero = sample();
  zero.whole = 0.0;
  const Json written_zero = codec::write_value(zero);
  Json negative = written_zero;
  // `-0.0 == 0.0` holds in C++, so a plain comparison of doubles would miss this difference.
  negative["whole"] = -0.0;
  EXPECT_TRUE(codec::written_as(zero, written_zero));
  EXPECT_FALSE(codec::written_as(zero, negative));
}

}  // namespace
}  // namespace vornakel::protocol::codec_writer_test
