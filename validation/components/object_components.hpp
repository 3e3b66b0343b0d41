#pragma once
// Whether an object's components are acceptable for its kind: description, visibility,
// soundproofing, interaction, collision, physics, material, scattering and their placement.
#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_description_characters = 4000;

// `kind` and `components` are null when the object lacks them.
RuleResult validate_object_components(const Json& kind, const Json& components);

}  // namespace vornakel::validation
