#pragma once
// A document's `model_lod_sets`: for the asset id of a near model, one or two farther models
// with the fraction of the screen height below which each takes over.
#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult validate_model_lod_sets(const Json& document);
// Gives `target` exactly the sets of `source` whose near model the target's objects (or its
// scene presets' object overrides) use; removes the member when there are none. Leaves the
// target alone when the source has no sets.
void retain_referenced_model_lod_sets(const Json& source, Json& target);

}  // namespace vornakel::validation
