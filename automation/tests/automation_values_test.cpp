/*
 * Checks three independent helpers on JSON values: a tolerant comparison of number arrays, a
 * search for the last scene activation, and a stepwise walk over siblings whose order is wrong.
 */
#include <gtest/gtest.h>

#include "automation/automation_values.hpp"

namespace vornakel::automation {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(AutomationValues, ScalesCompareWithinTheTolerance) {
  struct Case {
    const char* reported;
    const char* stored;
    bool equal;
  };
  // The tolerance grows with the values: 0.005 apart passes at 1000, while 0.00002 fails at 1.
  // Zero, negative and non-number entries never match here, even when identical. Only the
  // positions both arrays have are compared, so an empty array matches.
  const Case cases[] = {
      {"[1, 1, 1]", "[1.000005, 1, 1]", true},   {"[1, 1, 1]", "[1.00002, 1, 1]", false},
      {"[1000, 1, 1]", "[1000.005, 1, 1]", true}, {"[0, 1, 1]", "[0, 1, 1]", false},
      {"[-1, 1, 1]", "[-1, 1, 1]", false},        {"[\"1\", 1, 1]", "[1, 1, 1]", false},
      {"[]", "[1, 1, 1]", true},                  {"[1, 1]", "[1, 1, 5]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reported) + " " + c.stored);
    EXPECT_EQ(json_number_arrays_nearly_equal(parse(c.reported), parse(c.stored)), c.equal);
  }
}

TEST(AutomationValues, LastSceneActivateStep) {
  // The 5 and the step whose action is a plain string are skipped, not treated as errors.
  Json steps = parse(R"([{"action": {"type": "scene.activate", "n": 1}}, {"action": {"type": "audio.play"}}, 5,
                         {"action": {"type": "scene.activate", "n": 3}}, {"action": "scene.activate"}])");
  const Json* last = last_scene_activate_step(steps.get_ref<const Json::array_t&>());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ((*last)["action"]["n"], 3);
  const Json other = parse(R"([{"action": {"type": "audio.play"}}])");
  EXPECT_EQ(last_scene_activate_step(other.get_ref<const Json::array_t&>()), nullptr);
  EXPECT_EQ(last_scene_activate_step({}), nullptr);
}

TEST(AutomationValues, MisorderedSiblings) {
  // A takes place 0 and is not counted again from the list, so B belongs at 1 but holds 5, and C
  // already holds 2. The second call finds nothing although B is unchanged, because the walk has
  // moved past it.
  MisorderedSiblings walk("A", {"B", "A", "C"}, "A");
  const Json objects = parse(R"({"A": {"order": 0}, "B": {"order": 5}, "C": {"order": 2}})");
  auto first = walk.next(objects);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (std::pair<std::uint64_t, std::string>{1, "B"}));
  EXPECT_FALSE(walk.next(objects).has_value());

  // A missing object is skipped but keeps its place: Y is still expected at 1, and the string "1"
  // does not count as that number.
  MisorderedSiblings missing(std::nullopt, {"X", "Y"}, "");
  auto x = missing.next(parse(R"({"Y": {"order": "1"}})"));
  EXPECT_EQ(x, (std::pair<std::uint64_t, std::string>{1, "Y"}));
}

}  // namespace
}  // namespace vornakel::automation
