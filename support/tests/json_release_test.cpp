#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace vornakel::support {
namespace {

// A chain of `depth` containers, arrays and objects in turn, each also holding a number, a long
// string and an empty container beside the next one.
Json chain(int depth) {
  Json root = Json::array();
  Json* at = &root;
  for (int level = 0; level < depth; ++level) {
    const bool array = at->is_array();
    Json next = level % 2 == 0 ? Json::object() : Json::array();
    if (array) {
      at->push_back(level);
      at->push_back("a string too long to be kept inside the value");
      at->push_back(Json::object());
      at->push_back(std::move(next));
      at = &at->back();
    } else {
      (*at)["number"] = level;
      (*at)["text"] = "a string too long to be kept inside the value";
      (*at)["empty"] = Json::array();
      (*at)["next"] = std::move(next);
      at = &(*at)["next"];
    }
  }
  return root;
}

// Trees are freed whatever their shape: one far deeper than the call stack could follow, wide
// ones of small leaves, containers of empty containers, binary values; what was copied or moved
// out before stays whole (the sanitizer build of this test finds a leak or a double free).
TEST(JsonRelease, FreesTreesOfEveryShapeAndKeepsWhatWasTakenOut) {
  { Json deep = chain(200000); }

  Json wide = Json::object();
  for (int i = 0; i < 2000; ++i)
    wide[std::to_string(i)] = {{"id", i}, {"name", "an object's name, long enough to be allocated"},
                               {"transform", {{"position", {1.0, 2.0, 3.0}}, {"scale", Json::array()}}}};
  Json copied = wide;
  Json moved_out = std::move(wide["7"]);
  Json taken = std::move(wide["8"]["transform"]);
  wide = Json();
  EXPECT_EQ(copied.size(), 2000U);
  EXPECT_EQ(copied["1999"]["transform"]["position"][2], 3.0);
  EXPECT_EQ(moved_out["name"], "an object's name, long enough to be allocated");
  EXPECT_EQ(taken["position"][0], 1.0);

  Json mixed = Json::array({Json::array(), Json::object(), Json::binary({1, 2, 3}), Json::array({Json::array({Json::array()})}),
                            Json::object({{"a", Json::object({{"b", Json::binary({4})}})}})});
  Json kept = mixed[4];
  mixed.clear();
  EXPECT_TRUE(mixed.empty());
  EXPECT_EQ(kept["a"]["b"].get_binary().size(), 1U);

  // A deep chain taken out of a tree that is then freed, and freed in turn.
  Json holder = Json::object({{"chain", chain(100000)}, {"other", chain(10)}});
  Json chain_taken = std::move(holder["chain"]);
  holder = Json();
  EXPECT_TRUE(chain_taken.is_array());
}

}  // namespace
}  // namespace vornakel::support
