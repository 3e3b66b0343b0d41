// Placeholders that let every value through until the component, material, spawn point,
// soundproofing, LOD set and character rules are written; each is replaced by its own source
// then, and this file goes away.
#include "validation/object_rule_seams.hpp"

namespace vornakel::validation {

RuleResult validate_object_components(const Json&, const Json&) { return {}; }
RuleResult validate_model_lod_sets(const Json&) { return {}; }
RuleResult check_spawn_object(const Json&, std::string_view, std::string_view) { return {}; }
RuleResult validate_soundproof_parent_audience(const Json&) { return {}; }
RuleResult validate_panorama_background(const Json&) { return {}; }
RuleResult validate_pbr_material(const Json&, const Json&, const Json&) { return {}; }
RuleResult validate_character_privacy_settings(const Json&) { return {}; }
RuleResult validate_sort_status_id(const Json&) { return {}; }

}  // namespace vornakel::validation
