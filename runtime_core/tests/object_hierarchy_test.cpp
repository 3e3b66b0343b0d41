/*
 * Checks the parents-first listing of a document's objects through a table of small JSON maps and
 * one long chain. Each table entry holds either the expected list of ids or the expected error
 * text, and a single parameterised test picks its checks by which of the two is there.
 */
#include <gtest/gtest.h>

#include <variant>

#include "runtime_core/hierarchy/object_hierarchy.hpp"

namespace vornakel::runtime_core {
namespace {

// Repeats the error text of the function under test, so a change of wording has to be made in both
// places.
constexpr const char* kCycle = "オブジェクトの親子関係が循環しています。";

struct Case {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits
  // only.
  const char* name;
  const char* objects;
  // A list of ids means success, a string means failure with that text. The string cases are
  // wrapped in std::string to select the second alternative plainly.
  std::variant<std::vector<std::string>, std::string> expected;
};

class ObjectHierarchy : public testing::TestWithParam<Case> {};

TEST_P(ObjectHierarchy, ListsParentsFirst) {
  const Case& c = GetParam();
  const auto result = check_object_hierarchy_cycles(Json::parse(c.objects));
  if (const auto* ids = std::get_if<std::vector<std::string>>(&c.expected)) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, *ids);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::get<std::string>(c.expected));
  }
}

using Ids = std::vector<std::string>;

// In AncestorsPulledInFront, b and d share order 1 and b comes first by id. It pulls in its parent
// c, giving c, b; then d pulls in a, giving c, b, a, d, although c has the highest order. In
// ChainIntoLoop, a is not part of the loop between b and c, but its chain never reaches a root, so
// the whole listing fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectHierarchy,
    testing::Values(
        Case{"Empty", "{}", Ids{}},
        Case{"NotAnObject", "[1, 2]", Ids{}},
        Case{"OwnParent", R"({"a": {"parent_id": "a"}})", std::string(kCycle)},
        Case{"AncestorsPulledInFront",
             R"({"a": {"order": 2}, "b": {"order": 1, "parent_id": "c"}, "c": {"order": 3},
                 "d": {"order": 1, "parent_id": "a"}})",
             Ids{"c", "b", "a", "d"}},
        Case{"TiesByIdBytes", R"({"ab": {"order": 1}, "a": {"order": 1}, "B": {"order": 1}})", Ids{"B", "a", "ab"}},
        Case{"MissingOrderIsPositiveZero",
             R"({"x": {"order": -1}, "n": {}, "a": {"order": 0}, "m": {"order": 0.5}})",
             Ids{"x", "a", "n", "m"}},
        Case{"NegativeZeroBeforeZero", R"({"a": {}, "b": {"order": 0.0}, "c": {"order": -0.0}})",
             Ids{"c", "a", "b"}},
        Case{"OrderTextCountsAsZero", R"({"b": {"order": "-5"}, "a": {"order": 0}, "c": {"order": true}})",
             Ids{"a", "b", "c"}},
        // 2^53 + 1 has no double of its own: both keys are 2^53, so the ids decide.
        Case{"IntegersComparedAsDoubles",
             R"({"b": {"order": 9007199254740992}, "a": {"order": 9007199254740993}, "c": {"order": -9007199254740993}})",
             Ids{"c", "a", "b"}},
        Case{"UnknownOrNonTextParentIsRoot",
             R"({"a": {"parent_id": "zz", "order": 3}, "b": {"parent_id": 5, "order": 2},
                 "c": {"parent_id": null, "order": 1}})",
             Ids{"c", "b", "a"}},
        Case{"ChainIntoLoop",
             R"({"a": {"parent_id": "b", "order": -9}, "b": {"parent_id": "c"}, "c": {"parent_id": "b"}})",
             std::string(kCycle)},
        Case{"LoopAfterPlacedObjects",
             R"({"a": {"order": -1}, "x": {"parent_id": "y", "order": 5}, "y": {"parent_id": "x", "order": 6}})",
             std::string(kCycle)},
        Case{"LowestMemberPullsWholeChain",
             R"({"a": {"order": 0}, "c1": {"parent_id": "c2", "order": -5}, "c2": {"parent_id": "c3", "order": 9},
                 "c3": {"order": 10}, "z": {"order": -1}})",
             Ids{"c3", "c2", "c1", "z", "a"}},
        Case{"WalkStopsAtPlacedAncestor",
             R"({"p": {"order": 0}, "k1": {"parent_id": "p", "order": 2}, "k2": {"parent_id": "k1", "order": 1}})",
             Ids{"p", "k1", "k2"}},
        Case{"NonObjectValueIsRootAtZero", R"({"a": 5, "b": {"order": -1}, "c": [1], "d": {"order": 0.25}})",
             Ids{"b", "a", "c", "d"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ObjectHierarchyDepth, DeepChainListedTopmostFirst) {
  // Deep enough that a recursive walk would be a risk; each object is visited once.
  constexpr int depth = 20000;
  Json objects = Json::object();
  for (int i = 0; i < depth; ++i) {
    Json object = Json::object();
    object["order"] = -i;
    // The last object gets no parent and is the root, so n19999 must come first and n0, at the
    // bottom of the chain, last.
    if (i + 1 < depth) object["parent_id"] = "n" + std::to_string(i + 1);
    objects["n" + std::to_string(i)] = std::move(object);
  }
  const auto result = check_object_hierarchy_cycles(objects);
  ASSERT_TRUE(result.has_value());
  // Checked with ASSERT because front() and back() below need a list that is not empty.
  ASSERT_EQ(result->size(), static_cast<std::size_t>(depth));
  EXPECT_EQ(result->front(), "n" + std::to_string(depth - 1));
  EXPECT_EQ(result->back(), "n0");
}

}  // namespace
}  // namespace vornakel::runtime_core
