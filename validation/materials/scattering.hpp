#pragma once
// Subsurface scattering, volumetric fog and rain in an object's components: their form and
// ranges, that a volume effect stands alone, and which kind of object may carry each.
#include <string_view>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult validate_scattering(const Json& components);
// `label` is "ボリューム霧" or "雨".
RuleResult check_volume_component_conflicts(const Json& components, std::string_view label);
RuleResult check_scattering_placement(const Json& kind, const Json& components);

}  // namespace vornakel::validation
