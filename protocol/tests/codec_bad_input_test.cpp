// Damaged input never throws or crashes a reader: every variation of a valid text is either
// read or refused with a message, on every road.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::codec_bad_input_test {
namespace {

// The three fields cover different readers: an unsigned integer, an array of fixed length and an
// enum read by name.
struct Step {
  std::uint64_t at_ms = 0;
  std::optional<std::array<double, 3>> position;
  std::optional<StateScope> scope;
};
VORNAKEL_RECORD(Step, ignore_unknown_keys, VORNAKEL_FIELD(at_ms),
                VORNAKEL_FIELD(position, optional), VORNAKEL_FIELD(scope, defaulted))

enum class StepKind { one, many };
struct Many {
  std::vector<Step> steps;
  std::optional<codec::Scalar> value;
};
VORNAKEL_RECORD(Many, refuse_unknown_keys, VORNAKEL_FIELD(steps), VORNAKEL_FIELD(value, defaulted))
struct Plan : codec::TaggedValue<StepKind, Step, Many> {};
// The variants stand in the order of StepKind and of the TaggedValue arguments, so "one" is Step
// and "many" is Many.
VORNAKEL_TAGGED(Plan, "type", VORNAKEL_VARIANT("one", Step), VORNAKEL_VARIANT("many", Many))

struct Parcel {
  std::string id;
  std::optional<std::vector<Plan>> plans;
  // Takes the keys that are not fields of the record, such as "k" in the valid text below.
  codec::JsonObject rest;
};
VORNAKEL_RECORD(Parcel, flatten<&Self::rest>(), VORNAKEL_FIELD(id),
                VORNAKEL_FIELD(plans, optional))

template <class T>
void read_every_road(const std::string& text) {
  auto from_text = codec::read_text<T>(text);
  if (!from_text) {
    EXPECT_FALSE(from_text.error().message.empty()) << text;
  }
  auto tree = support::parse_json_text(text);
  // Text that is not JSON yields no tree, so the text road is the only one it can be tried on.
  if (!tree) return;
  for (auto mode : {codec::TreeMode::direct, codec::TreeMode::buffered}) {
    auto read = codec::read_value<T>(*tree, mode);
    if (read) {
      // What was read writes back and reads again.
      auto again = codec::read_value<T>(codec::write_value(*read), mode);
      EXPECT_TRUE(again.has_value()) << text;
    } else {
      EXPECT_FALSE(read.error().message.empty()) << text;
    }
  }
}

TEST(CodecBadInput, EveryByteReplacedDeletedOrRepeated) {
  // Mixes the accepted spellings. The second plan is an array: the tag first, then the fields of
  // Many in order, so "x" is its value, and the step [1,null] sets at_ms to 1 with no position.
  // The scope {"scene":{}} names an enum value by a single key.
  const std::string valid =
      R"({"id":"e","plans":[{"type":"one","at_ms":5,"position":[1,2.5,-3],"scope":{"scene":{}}},)"
      R"(["many",[[1,null],{"at_ms":2}],"x"],{"type":"many","steps":[],"value":true}],"k":[{}]})";
  // If the starting text were refused, the variations below would mostly exercise that one
  // refusal, so the test stops here.
  ASSERT_TRUE(codec::read_text<Parcel>(valid).has_value());
  // Holds characters that carry meaning in JSON, a control byte, and 0xff, which cannot occur in
  // UTF-8.
  const std::string replacements = "\"{}[],:0-.e n\\\x01\xff";
  for (std::size_t i = 0; i < valid.size(); ++i) {
    for (char c : replacements) {
      std::string changed = valid;
      changed[i] = c;
      EXPECT_NO_THROW(read_every_road<Parcel>(changed));
    }
    std::string deleted = valid;
    deleted.erase(i, 1);
    EXPECT_NO_THROW(read_every_road<Parcel>(deleted));
    std::string repeated = valid;
    repeated.insert(i, 1, valid[i]);
    EXPECT_NO_THROW(read_every_road<Parcel>(repeated));
    // Reads the tail as another type. At i = 19 it begins with the complete first plan and goes on
    // with text that does not belong to it.
    EXPECT_NO_THROW(read_every_road<Plan>(valid.substr(i)));
  }
}

}  // namespace
}  // namespace vornakel::protocol::codec_bad_input_test
