#pragma once
// Rules over object components, materials, spawn points, soundproof spaces, model LOD sets and
// character privacy, which the document, scene and automation rules call at their places.
// Each is written beside its own rules: validation/components, validation/materials and
// validation/model_lod.
#include <string_view>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult validate_object_components(const Json& kind, const Json& components);
RuleResult validate_model_lod_sets(const Json& document);
RuleResult check_spawn_object(const Json& document, std::string_view scene_id, std::string_view spawn_object_id);
RuleResult validate_soundproof_parent_audience(const Json& document);
RuleResult validate_panorama_background(const Json& environment);
RuleResult validate_pbr_material(const Json& kind, const Json& components, const Json& material);
RuleResult validate_character_privacy_settings(const Json& character);
RuleResult validate_sort_status_id(const Json& character);

}  // namespace vornakel::validation
