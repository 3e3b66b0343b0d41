#pragma once
// The condition tree of an automation: shape, size, operators, types and its references into
// the document and into the automation's own capabilities.
#include <cstddef>

#include "support/json.hpp"
#include "validation/document_objects.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_condition_depth = 16;
inline constexpr std::size_t max_condition_nodes = 128;

// `nodes` is shared by the whole tree (0 at the root); `capabilities` is null when the
// automation has none.
RuleResult validate_automation_condition(const Json& condition, const Json& document, const Json& capabilities,
                                         std::size_t depth, std::size_t& nodes);
// The same, reading the objects through `objects` (the document's own are not read).
RuleResult validate_automation_condition(const Json& condition, const Json& document, const DocumentObjects& objects,
                                         const Json& capabilities, std::size_t depth, std::size_t& nodes);

}  // namespace vornakel::validation
