#pragma once
// The document rules for a document that passed them all just before an edit: the rules read
// what the edit wrote and whatever that can affect, and answer as the whole check would.
#include <functional>
#include <set>
#include <string>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

// What an edit wrote into a document that passed every document rule just before it.
struct DocumentEdit {
  // Entities written, whether present or removed now.
  std::set<std::string, std::less<>> objects;
  std::set<std::string, std::less<>> scene_presets;
  std::set<std::string, std::less<>> lua_scripts;
  Json declared_before;  // the feature declarations the document had before the edit
  bool whole = false;    // the edit wrote something that only the whole check follows
};

// Whether validate_world_document (typed reading pending) passes on the edited document. The
// rules on each object and the walks over every object are run for the objects the edit wrote
// and whatever those can affect; the other rules run whole. Only a pass is answered: where this
// is false, the whole check gives the error.
bool passes_after_edit(const Json& document, const DocumentEdit& edit);

// What the document needs after an edit wrote `edited_objects` (present or removed now) into a
// document whose declarations were `declared_before` and which passed the feature check then:
// the same set as collect_required_capabilities, without reading every object.
std::set<std::string> collect_required_capabilities_after_edit(const Json& document,
                                                               const std::set<std::string, std::less<>>& edited_objects,
                                                               const Json& declared_before);

// The feature check with the document's required capabilities already known.
RuleResult check_feature_declarations(const Json& document, const std::set<std::string>& required_capabilities);

}  // namespace vornakel::validation
