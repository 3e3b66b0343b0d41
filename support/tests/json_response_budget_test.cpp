// Counting a value's compact size against a response budget.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/json_text.hpp"
#include "support/response_budget.hpp"

namespace vornakel::support {
namespace {

// Checks that serializing a value takes one unit of budget for each byte of its compact JSON and
// fails at the first charge that does not fit. Hand-counted cases pin what is left after a
// failure, random trees compare the count with the length of to_compact_json, and the last test
// calls the charge function directly. Calls change the budget in place, so each serialization gets
// a new one. The parse helper dereferences its result unchecked, so its input must be valid JSON.
Json parse(std::string_view text) { return *parse_json_text(text); }

TEST(ResponseBudget, ChargesFollowTheCompactText) {
  struct Case {
    Json value;
    std::uint64_t budget;
    bool fits;
    std::uint64_t remaining_after;  // on failure: what was left before the charge that failed
  };
  // Sizes are those of the written form, not the input: 1e16 is written as 1e+16, five bytes, and
  // é is two UTF-8 bytes, four with its quotes. A number is charged whole, so 1e16 against 4 fails
  // with all 4 left.
  const Case cases[] = {
      {parse("7"), 0, false, 0},
      {parse("{}"), 0, false, 0},
      {parse("[]"), 0, false, 0},
      {parse("\"\""), 0, false, 0},
      {parse("7"), 1, true, 0},
      {parse("{}"), 2, true, 0},
      {parse("\"\""), 2, true, 0},
      {parse("{\"a\":1}"), 7, true, 0},
      {parse("{\"a\":1}"), 6, false, 0},   // everything but the closing brace was charged
      {parse("{\"a\":1}"), 100, true, 93},
      {parse("\"\\u0001\""), 8, true, 0},
      {parse("\"\\u0001\""), 6, false, 5},  // quote, then the six-byte escape fails
      {parse("\"é\""), 4, true, 0},
      {parse("\"\\n\""), 4, true, 0},
      {parse("1e16"), 5, true, 0},          // 1e+16
      {parse("1e16"), 4, false, 4},
      {parse("10000000000000000"), 17, true, 0},
      {parse("null"), 4, true, 0},
      {parse("true"), 3, false, 3},
      {parse("false"), 5, true, 0},
      {parse("\"abcdef\""), 3, false, 2},   // a run of plain bytes is one charge
      {parse("[1,22,333]"), 7, false, 1},   // "[", "1", ",", "22", "," fit; "333" does not
      {parse("-0.0"), 4, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_compact_json(c.value) + " with " + std::to_string(c.budget));
    McpResponseBudget budget{c.budget};
    const auto r = serialize_json_within_response_budget(c.value, budget);
    EXPECT_EQ(r.has_value(), c.fits);
    EXPECT_EQ(budget.exceeded, !c.fits);
    EXPECT_EQ(budget.remaining, c.remaining_after);
    if (!r) {
      EXPECT_EQ(r.error(), "MCP resource exceeds response budget");
    }
  }
}

TEST(ResponseBudget, FitsExactlyWhenTheCompactTextFits) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 300; ++i) {
    Json tree = Json::object();
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
      // The tab in the key and each \x02 in the text grow when escaped, to two and six bytes, so
      // counting raw lengths would fail here. A repeated key overwrites the earlier member.
      tree[std::string(rng() % 4, 'k') + "\t"] =
          Json::array({static_cast<double>(rng() % 10000) / 7, std::string(rng() % 20, '\x02'), nullptr,
                       static_cast<std::int64_t>(rng()), Json::object()});
    }
    const std::uint64_t size = to_compact_json(tree).size();
    McpResponseBudget exact{size};
    EXPECT_TRUE(serialize_json_within_response_budget(tree, exact));
    EXPECT_EQ(exact.remaining, 0u);
    McpResponseBudget roomy{size + 10};
    EXPECT_TRUE(serialize_json_within_response_budget(tree, roomy));
    EXPECT_EQ(roomy.remaining, 10u);
    // The smallest tree is {}, two bytes, so the subtraction cannot wrap.
    McpResponseBudget short_by_one{size - 1};
    EXPECT_FALSE(serialize_json_within_response_budget(tree, short_by_one));
    EXPECT_TRUE(short_by_one.exceeded);
    // What is left depends on which charge failed, so only a bound is checked; a wrapped unsigned
    // subtraction would break it.
    EXPECT_LT(short_by_one.remaining, size);
  }
}

TEST(ResponseBudget, ChargeRules) {
  McpResponseBudget budget{5};
  EXPECT_TRUE(charge_mcp_response_budget(budget, 0));
  EXPECT_TRUE(charge_mcp_response_budget(budget, 5));
  EXPECT_EQ(budget.remaining, 0u);
  EXPECT_TRUE(charge_mcp_response_budget(budget, 0));  // nothing costs nothing, even at 0
  const auto r = charge_mcp_response_budget(budget, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "MCP resource exceeds response budget");
  EXPECT_TRUE(budget.exceeded);
  McpResponseBudget big{UINT64_MAX};
  EXPECT_FALSE(charge_mcp_response_budget(budget, UINT64_MAX));
  EXPECT_TRUE(charge_mcp_response_budget(big, UINT64_MAX));
  EXPECT_EQ(big.remaining, 0u);
  // A later charge that fits does not clear the flag.
  McpResponseBudget flagged{10};
  EXPECT_FALSE(charge_mcp_response_budget(flagged, 11));
  // The refused 11 took nothing, so the next charge leaves 10 - 3 = 7.
  EXPECT_EQ(flagged.remaining, 10u);
  EXPECT_TRUE(charge_mcp_response_budget(flagged, 3));
  EXPECT_TRUE(flagged.exceeded);
  EXPECT_EQ(flagged.remaining, 7u);
}

}  // namespace
}  // namespace vornakel::support
