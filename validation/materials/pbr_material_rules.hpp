#pragma once
// Physically based materials of objects (textures, height map, environment reflection,
// transparency, UV transform) and the panorama background of a scene's environment.
#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult validate_pbr_material(const Json& kind, const Json& components, const Json& material);
RuleResult validate_pbr_alpha(const Json& parameters);
RuleResult validate_pbr_uv_transform(const Json& value);
RuleResult validate_panorama_background(const Json& environment);

// Absent or null, or an object without a model asset whose shape name is a basic primitive.
bool is_basic_shape_geometry(const Json& geometry);
// Exactly two numbers, each from `low` to `high`.
bool is_number_pair_in_range(const Json& value, double low, double high);

}  // namespace vornakel::validation
