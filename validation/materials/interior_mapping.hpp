#pragma once
// A plane painted as a room behind a window: plain plane geometry of [width, height, 1], an
// image layout, a depth, an optional colour and image.
#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult validate_interior_mapping(const Json& components);

}  // namespace vornakel::validation
