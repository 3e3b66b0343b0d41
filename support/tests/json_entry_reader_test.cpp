// An object's text read member by member gives what the plain reader gives: the same value when
// every member is read, and the same first refusal, at the same place, wherever the walk enters.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_entry_reader.hpp"
#include "support/json_text.hpp"

namespace vornakel::support {
namespace {

// Reads the value that stands next, entering every object down to `enter_depth` levels below it
// and reading each member there whole; a repeated key's last value wins, as in a tree.
Result<Json, JsonReadError> read_entering(JsonEntryReader& reader, std::size_t enter_depth) {
  if (enter_depth == 0 || !TRY(reader.enter_object())) return reader.value();
  Json object = Json::object();
  while (const auto key = TRY(reader.next_key())) object[*key] = TRY(read_entering(reader, enter_depth - 1));
  return object;
}

Result<Json, JsonReadError> read_whole(std::string_view text, std::size_t enter_depth) {
  JsonEntryReader reader(text);
  Json value = TRY(read_entering(reader, enter_depth));
  TRY(reader.end());
  return value;
}

TEST(JsonEntryReader, ReadsAndRefusesAsThePlainReaderAtEveryDepthItEnters) {
  const std::string deep = R"({"a": {"b": )" + std::string(125, '[') + std::string(125, ']') + "}}";
  const std::string too_deep = R"({"a": {"b": )" + std::string(126, '[') + std::string(126, ']') + "}}";
  const std::string too_deep_objects = std::string(130, '{') + std::string(130, '}');
  // Each object entered and left gives its level back: many siblings nest no deeper than one.
  std::string siblings = "{";
  for (int i = 0; i < 200; ++i) siblings += (i > 0 ? ", \"" : "\"") + std::to_string(i) + "\": {\"x\": {}}";
  siblings += "}";
  const std::string cases[] = {
      R"({"objects": {"o\"1\n": {"x": -0.0, "n": [1, -2, 2.5, 1e300, []], "s": "改行\u0001"}}, "e": {}, "z": null})",
      R"({})",
      R"(  {"a" : {}, "b": {"c": {"d": [{}]}}}  )",
      // Anything but an object is read whole, at the top and below it.
      R"([{"a": 1}, 2])",
      R"("text")",
      R"({"a": [1, {"b": 2}], "c": "{"})",
      // Repeated keys: the last one wins where the members become a tree.
      R"({"a": {"x": 1}, "a": {"y": 2}, "b": 1, "b": 2})",
      // Every refusal, with its position: in a key, at a colon, in a value, between members,
      // after the last member and after the text.
      R"({"a": {"b": 1,}})",
      R"({"a": {"b" 1}})",
      R"({"a": {"b": tru}})",
      R"({"a": {"b": 1})",
      R"({"a": {"b": 1}} x)",
      R"({"a": {"b": 1} "c": 2})",
      R"({"a": {"\ud800": 1}})",
      R"({"a": {"b": "\ud800"}})",
      R"({"a": {1: 2}})",
      R"({"a": )",
      R"({"a": {)",
      R"({,})",
      "",
      "   ",
      deep,
      too_deep,
      too_deep_objects,
      siblings,
      // The file layout, line feeds and indentation between the tokens.
      to_pretty_json(parse_json_text(R"({"objects": {"a": {"t": [1, 2], "c": {}}, "b": {"n": "x"}}, "s": "1"})").value()),
  };
  for (const std::string& text : cases) {
    const auto plain = parse_json_text(text);
    for (std::size_t enter_depth = 1; enter_depth <= 3; ++enter_depth) {
      SCOPED_TRACE(text.substr(0, 80) + " entered " + std::to_string(enter_depth) + " deep");
      const auto walked = read_whole(text, enter_depth);
      ASSERT_EQ(walked.has_value(), plain.has_value()) << (plain ? walked.error().to_string() : plain.error().to_string());
      if (plain)
        EXPECT_EQ(to_compact_json(*walked), to_compact_json(*plain));
      else
        EXPECT_EQ(walked.error().to_string(), plain.error().to_string());
    }
  }
}

TEST(JsonEntryReader, GivesTheMembersAsTheTextHoldsThem) {
  const std::string text = R"({"z": 1, "a": {"k": [2]}, "z": 3})";
  JsonEntryReader reader(text);
  ASSERT_TRUE(reader.enter_object().value());
  std::vector<std::string> keys;
  while (const auto key = reader.next_key().value()) {
    keys.push_back(*key);
    if (*key == "a") {
      ASSERT_TRUE(reader.enter_object().value());
      EXPECT_EQ(reader.depth(), 2u);
      EXPECT_EQ(reader.next_key().value(), std::optional<std::string>("k"));
      EXPECT_FALSE(reader.enter_object().value());
      EXPECT_EQ(to_compact_json(reader.value().value()), "[2]");
      EXPECT_EQ(reader.next_key().value(), std::nullopt);
      EXPECT_EQ(reader.depth(), 1u);
    } else {
      (void)reader.value().value();
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "z"}));
  EXPECT_EQ(reader.depth(), 0u);
  EXPECT_TRUE(reader.end());
}

}  // namespace
}  // namespace vornakel::support
