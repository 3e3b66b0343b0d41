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
// The capabilities an object's "components" value needs, as bits for the overload below; 0 for a
// value that is no object.
using ComponentBits = unsigned;
ComponentBits component_capability_bits(const Json& components);
// The same set for a document that has objects, given what they need together (the bits of each
// object's components, or-ed), so that the objects are not walked again.
std::set<std::string> collect_required_capabilities(const Json& document, ComponentBits object_bits);
RuleResult check_feature_declarations(const Json& document);
// The capabilities as a document's `feature_declarations` list them (in byte order).
Json feature_declaration_list(const std::set<std::string>& capabilities);

}  // namespace vornakel::validation
