#pragma once
// Whether a whole world document may be stored, imported or run: the document rules in their
// fixed order, ending with the typed reading of the whole value.
#include <cstddef>

#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_document_objects = 10'000;

// Whether the caller has already read the whole value as a typed world document (and it read):
// the last rule is then known to pass and is not run a second time.
enum class TypedReading { pending, passed };

RuleResult validate_world_document(const Json& document, TypedReading typed = TypedReading::pending);

}  // namespace vornakel::validation
