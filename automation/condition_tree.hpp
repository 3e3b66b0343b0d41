#pragma once
// Condition trees of gimmicks: `all`, `any` and `not` over leaves that compare a value of the
// event, the condition context, a world object or a participant with a constant, or ask a Lua
// predicate.
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/automation_budget.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::automation {

inline constexpr std::size_t max_condition_depth = 16;
inline constexpr std::uint64_t max_condition_tree_nodes = 128;

// Checks nesting and size before anything is evaluated; `counter` counts every node (the root
// and nulls included). Returns whether the tree reads more than the event.
Result<bool, std::string> check_condition_tree_shape(const Json& node, std::size_t depth, std::uint64_t& counter,
                                                     AutomationBudget& budget);

// Whether the node holds. `context` may be anything for a tree whose shape check said it reads
// only the event; `document` is read for `lua_scripts` only.
Result<bool, std::string> evaluate_automation_condition(const Json& node, const Json& context, const Json& event,
                                                        const Json& capabilities, const Json& document,
                                                        std::size_t depth, AutomationBudget& budget);

// A copy of the value at the dotted path.
Result<Json, std::string> resolve_condition_path(const Json& root, std::string_view path);

}  // namespace vornakel::automation
