#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/json_object_builder.hpp"
#include "support/json_text.hpp"

namespace vornakel::support {
namespace {

// The builder takes keys in any order, and the first value given for a key stands, as the
// braced list does: checked against the object an element-by-element insert makes, by its
// compact text (which follows the members' byte order).
TEST(JsonObjectBuilder, MakesTheObjectAnInsertOfEachMemberInTurnMakes) {
  using Members = std::vector<std::pair<std::string, Json>>;
  const struct {
    const char* name;
    Members members;
  } cases[] = {
      {"none", {}},
      {"in key order", {{"actor", 1}, {"at", 2}, {"data", Json::object()}, {"epoch", nullptr}, {"id", "x"}}},
      {"reversed", {{"kind", "k"}, {"id", "i"}, {"epoch", 3}, {"at", 2}, {"actor", 1}}},
      {"a prefix before and after", {{"ab", 1}, {"a", 2}, {"abc", 3}, {"", 4}}},
      {"a key repeated last", {{"a", 1}, {"b", 2}, {"b", 3}}},
      {"a key repeated out of order", {{"b", 1}, {"c", 2}, {"b", 3}, {"a", 4}, {"c", 5}}},
      {"bytes above ASCII sort last", {{"\xe3\x81\x82", 1}, {"z", 2}, {"\xc3\xa9", 3}, {"A", 4}}},
      {"long keys", {{std::string(40, 'b'), 1}, {std::string(40, 'a'), 2}, {std::string(41, 'b'), 3}}},
  };
  for (const auto& c : cases) {
    JsonObjectBuilder builder;
    Json expected = Json::object();
    for (const auto& [key, value] : c.members) {
      builder.add(key, value);
      if (!expected.contains(key)) expected[key] = value;
    }
    const Json built = std::move(builder).take();
    ASSERT_TRUE(built.is_object()) << c.name;
    EXPECT_EQ(to_compact_json(built), to_compact_json(expected)) << c.name;
    EXPECT_EQ(built.size(), expected.size()) << c.name;
  }
}

}  // namespace
}  // namespace vornakel::support
