#pragma once
// Rules for the small values that recur across a world document and the session: transforms,
// audiences, presentation values and the typed references actions make.
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult validate_transform_value(const Json& value);
RuleResult validate_audience_value(const Json& value);
// opacity, scale, fades, duration and loop of a presentation or effect record.
RuleResult validate_presentation_values(const Json& value);

// (kind, id): kind is "scenes", "cutins" or "assets".
struct TypedReference {
  std::string kind;
  std::string id;
  friend bool operator==(const TypedReference&, const TypedReference&) = default;
};

void collect_typed_references(const Json& value, std::vector<TypedReference>& out);
std::vector<TypedReference> list_typed_references(const Json& value);
RuleResult check_typed_reference(std::string_view kind, std::string_view id, const Json& document);

bool is_hex_color_string(const Json& value);
bool list_contains_string(const Json& list, std::string_view text);

}  // namespace vornakel::validation
