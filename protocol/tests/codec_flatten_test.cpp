// Records with a flattened part, and nesting deeper than the reader allows.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "protocol/tests/codec_roads.hpp"
#include "support/json_same_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::codec_flatten_test {
namespace {

using codec::ReadResult;
using namespace codec_roads;

// Own fields, and every other key kept with its value.
struct Resource {
  std::optional<std::string> id;
  std::optional<double> order;
  codec::JsonObject extra;
};
VORNAKEL_RECORD(Resource, flatten<&Self::extra>(), VORNAKEL_FIELD(id, optional),
                VORNAKEL_FIELD(order, optional))

// Two levels: the outer record's own key, then a record that takes its own key and hands the
// rest on to a plain record, which takes the keys it declares and drops the others.
struct Fields {
  std::optional<std::string> name;
  std::optional<double> order;
};
VORNAKEL_RECORD(Fields, ignore_unknown_keys, VORNAKEL_FIELD(name, optional),
                VORNAKEL_FIELD(order, optional))

struct Person {
  std::optional<std::string> id;
  Fields fields;
};
VORNAKEL_RECORD(Person, flatten<&Self::fields>(), VORNAKEL_FIELD(id, optional))

struct PersonCreate {
  std::optional<Person> character;
  Person top;
};
VORNAKEL_RECORD(PersonCreate, flatten<&Self::top>(), VORNAKEL_FIELD(character, optional))

// A tagged value spread over the envelope's own object.
struct Named {
  std::string name;
};
VORNAKEL_RECORD(Named, ignore_unknown_keys, VORNAKEL_FIELD(name))
struct Nothing {};
VORNAKEL_RECORD(Nothing, ignore_unknown_keys)
enum class OperationKind { rename, touch };
struct Operation : codec::TaggedValue<OperationKind, Named, Nothing> {};
VORNAKEL_TAGGED(Operation, "type", VORNAKEL_VARIANT("op.rename", Named),
                VORNAKEL_VARIANT("op.touch", Nothing))

struct Envelope {
  std::string operation_id;
  Operation operation;
};
VORNAKEL_RECORD(Envelope, flatten<&Self::operation>(), VORNAKEL_FIELD(operation_id))

struct Tree {
  std::vector<Tree> children;
};
VORNAKEL_RECORD(Tree, ignore_unknown_keys, VORNAKEL_FIELD(children, defaulted))

struct Case {
  std::string input;
  std::string tree;  // both tree roads
  std::string text;  // "" when as `tree`
};

template <class T>
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<T>(Road::direct, c.input), c.tree) << "direct " << c.input;
    EXPECT_EQ(outcome<T>(Road::buffered, c.input), c.tree) << "buffered " << c.input;
    EXPECT_EQ(outcome<T>(Road::text, c.input), c.text.empty() ? c.tree : c.text)
        << "text " << c.input;
  }
}

TEST(CodecFlatten, KeepsOtherKeysUnchanged) {
  run<Resource>({
      {R"({"zeta":[1,{"b":null}],"id":"r","alpha":-1.5,"order":2})",
       R"(={"alpha":-1.5,"id":"r","order":2.0,"zeta":[1,{"b":null}]})", ""},
      {R"({"":1,"id":null})", R"(={"":1})", ""},
      {R"({"k":1,"k":2})", R"(={"k":2})", ""},
      {R"({"id":5})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":"a","id":"b"})", R"(={"id":"b"})", "duplicate field `id` at line 1 column 14"},
      {"[]", "invalid type: sequence, expected struct Resource",
       "invalid type: sequence, expected struct Resource at line 1 column 0"},
      {"null", "invalid type: null, expected struct Resource",
       "invalid type: null, expected struct Resource at line 1 column 4"},
  });
}

TEST(CodecFlatten, HandsTheRestOnAndDropsWhatNobodyTakes) {
  run<PersonCreate>({
      {R"({"character":{"id":"c","name":"n"},"id":"t","order":1,"junk":5})",
       R"(={"character":{"id":"c","name":"n"},"id":"t","order":1.0})", ""},
      {"{}", "={}", ""},
      // The handed-on record reads its own key before the part it hands on further.
      {R"({"name":7,"id":5})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string at line 1 column 17"},
      {R"({"name":7})", "invalid type: integer `7`, expected a string",
       "invalid type: integer `7`, expected a string at line 1 column 10"},
      {R"({"name":"a","name":"b"})", R"(={"name":"b"})", "duplicate field `name` at line 1 column 23"},
      {R"({"character":[1]})", "invalid type: sequence, expected struct Person",
       "invalid type: sequence, expected struct Person at line 1 column 13"},
      {R"(["x"])", "invalid type: sequence, expected struct PersonCreate",
       "invalid type: sequence, expected struct PersonCreate at line 1 column 0"},
  });
}

TEST(CodecFlatten, TaggedValueBesideOwnKeys) {
  run<Envelope>({
      {R"({"operation_id":"o","type":"op.rename","name":"n","x":1})",
       R"(={"name":"n","operation_id":"o","type":"op.rename"})", ""},
      {R"({"type":"op.touch","operation_id":"o"})", R"(={"operation_id":"o","type":"op.touch"})", ""},
      // The set-aside entries are buffered content: a position names the variant there.
      {R"({"type":1,"operation_id":"o"})", R"(={"operation_id":"o","type":"op.touch"})", ""},
      {R"({"operation_id":"o"})", "missing field `type`", "missing field `type` at line 1 column 20"},
      {R"({"type":"op.rename"})", "missing field `operation_id`",
       "missing field `operation_id` at line 1 column 20"},
      {R"({"operation_id":"o","type":"op.rename"})", "missing field `name`",
       "missing field `name` at line 1 column 39"},
  });
}

// Which entries sent a record gives back as they were sent, told from the record read, each at
// the part that wrote it (own fields, kept entries, a record handed the rest, a tagged value).
template <class T>
void expect_given_back(const std::string& input, const std::string& not_given_back, bool whole) {
  const auto sent = support::parse_json_text(input);
  ASSERT_TRUE(sent.has_value()) << input;
  const auto read = codec::read_value<T>(*sent);
  ASSERT_TRUE(read.has_value()) << input << ": " << read.error().message;
  const Json written = codec::write_value(*read);
  std::string missing;
  for (auto it = sent->cbegin(); it != sent->cend(); ++it) {
    const bool back = codec::record_gives_back(*codec::Codec<T>::record(), &*read, it.key(), it.value());
    const Json* own = support::json_member(written, it.key());
    EXPECT_EQ(back, own != nullptr && support::json_same_text(*own, it.value())) << input << " " << it.key();
    if (!back) missing += it.key() + " ";
  }
  EXPECT_EQ(missing, not_given_back) << input;
  EXPECT_EQ(codec::written_as(*read, *sent), whole) << input;
}

TEST(CodecFlatten, TellsEachEntrySentThatItsPartGivesBackUnchanged) {
  expect_given_back<Resource>(R"({"id":"r","order":1.5,"zeta":[1,{"b":null}]})", "", true);
  // An integer read as a float, and a null read as absent, are not given back as sent.
  expect_given_back<Resource>(R"({"id":null,"order":1,"zeta":2})", "id order ", false);
  expect_given_back<PersonCreate>(R"({"character":{"id":"c","name":"n"},"id":"t","order":1.5})", "", true);
  // Two levels down: the handed-on record drops a key, the nested record another.
  expect_given_back<PersonCreate>(R"({"character":{"id":"c","x":1},"id":"t","junk":5,"name":"m"})",
                                  "character junk ", false);
  expect_given_back<Envelope>(R"({"name":"n","operation_id":"o","type":"op.rename"})", "", true);
  // The tag is the tagged value's; a variant without the key drops it.
  expect_given_back<Envelope>(R"({"name":"n","operation_id":"o","type":"op.touch"})", "name ", false);
  expect_given_back<Envelope>(R"({"operation_id":"o","type":1})", "type ", false);
}

Json nested_tree(int levels) {
  Json root = Json::object();
  Json* node = &root;
  for (int i = 0; i < levels; ++i) {
    (*node)["children"] = Json::array({Json::object()});
    node = &(*node)["children"][0];
  }
  return root;
}

std::string nested_text(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"children":[)";
  text += "{}";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text;
}

TEST(CodecFlatten, NestingStopsAtTheReaderLimit) {
  // Each level is an object and an array: 63 levels fit below the limit of 128.
  EXPECT_TRUE(codec::read_value<Tree>(nested_tree(63), codec::TreeMode::direct).has_value());
  EXPECT_TRUE(codec::read_text<Tree>(nested_text(63)).has_value());
  for (auto mode : {codec::TreeMode::direct, codec::TreeMode::buffered}) {
    auto deep = codec::read_value<Tree>(nested_tree(5000), mode);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded");
  }
  auto deep = codec::read_text<Tree>(nested_text(5000));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  EXPECT_EQ(deep.error().line, 1u);
}

}  // namespace
}  // namespace vornakel::protocol::codec_flatten_test
