#pragma once
// Measures a value's compact JSON size against a byte budget without writing any text: the walk
// charges each token as the compact writer would emit it and stops at the first that does not fit.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::support {

struct McpResponseBudget {
  std::uint64_t remaining = 0;  // bytes still allowed
  bool exceeded = false;        // set by the first charge that did not fit; never reset here
};

inline constexpr std::string_view mcp_response_budget_exceeded_text =
    "MCP resource exceeds response budget";

// 0 always fits; n <= remaining takes n; otherwise sets `exceeded`, leaves `remaining` and fails.
Result<void, std::string> charge_mcp_response_budget(McpResponseBudget& budget, std::uint64_t n);

// Succeeds exactly when the compact form of `value` is at most `remaining` bytes long (then
// `remaining` drops by that length); else fails with `exceeded` set.
Result<void, std::string> serialize_json_within_response_budget(const Json& value,
                                                                McpResponseBudget& budget);

}  // namespace vornakel::support
