#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/json_copy.hpp"
#include "support/json_text.hpp"

namespace vornakel::support {
namespace {

// An entity table of `count` entries whose values differ from one to the next in kind and
// content (an integer or a float, a signed zero, nested arrays and objects).
Json table(std::size_t count, const std::string& prefix) {
  Json out = Json::object();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = prefix + std::to_string(i);
    out[id] = {{"id", id},
               {"order", i % 3 == 0 ? Json(static_cast<std::uint64_t>(i)) : Json(static_cast<double>(i) + 0.5)},
               {"position", Json::array({i % 2 == 0 ? -0.0 : 0.0, std::int64_t{-1}, nullptr})},
               {"tags", i % 5 == 0 ? Json::object() : Json{{"k", Json::array({"v", true})}}}};
  }
  return out;
}

TEST(JsonCopyInSlices, GivesTheValueItWasMadeFrom) {
  const struct {
    const char* name;
    Json value;
  } cases[] = {
      {"not an object", Json::array({1, 2.0, "x"})},
      {"small members only", Json{{"a", table(10, "a.")}, {"b", 1}, {"c", Json::array()}}},
      {"one large member too small to share out", Json{{"objects", table(300, "o.")}, {"name", "w"}}},
      {"one large member among small ones",
       Json{{"a", "first"}, {"objects", table(5000, "o.")}, {"scenes", table(3, "s.")}, {"z", -0.0}}},
      {"two large members", Json{{"objects", table(4097, "o.")}, {"scripts", table(256, "p.")}, {"zz", Json::object()}}},
  };
  for (const auto& c : cases) {
    const Json copy = copy_json_in_slices(c.value);
    // The written texts tell number kinds, signed zeros and the order of keys apart.
    EXPECT_EQ(to_pretty_json(copy), to_pretty_json(c.value)) << c.name;
    EXPECT_TRUE(json_equal(copy, c.value)) << c.name;
  }
}

}  // namespace
}  // namespace vornakel::support
