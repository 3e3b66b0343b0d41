#pragma once
// The initial scene and every scene preset: environment, spawn point, enter actions and the
// initial state of the objects the scene manages.
#include "support/json.hpp"
#include "validation/document_objects.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_enter_actions = 128;

// `objects` is the document's object dictionary, already checked as a JSON object.
RuleResult validate_scene_presets(const Json& document, const Json& objects);
// The same, reading the objects through `objects` (the document's own are not read).
RuleResult validate_scene_presets(const Json& document, const DocumentObjects& objects);

}  // namespace vornakel::validation
