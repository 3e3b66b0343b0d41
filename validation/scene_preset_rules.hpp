#pragma once
// The initial scene and every scene preset: environment, spawn point, enter actions and the
// initial state of the objects the scene manages.
#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_enter_actions = 128;

// `objects` is the document's object dictionary, already checked as a JSON object.
RuleResult validate_scene_presets(const Json& document, const Json& objects);

}  // namespace vornakel::validation
