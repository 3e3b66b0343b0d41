#pragma once
// The runtime features a world uses: which capability an action type needs, which ones a
// document needs, and whether its feature declarations cover them.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

std::optional<std::string_view> capability_for_action_type(std::string_view type);
bool is_declarable_capability(std::string_view name);
// Never fails; members of an unexpected form add nothing. Iterated in byte order.
std::set<std::string> collect_required_capabilities(const Json& document);
RuleResult check_feature_declarations(const Json& document);

}  // namespace vornakel::validation
