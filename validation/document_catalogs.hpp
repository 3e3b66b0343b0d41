#pragma once
// The seven catalogs of a world document: each a dictionary whose entries carry their own key
// as id, with a valid audience and their entry rules.
#include "support/json.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

RuleResult validate_document_catalogs(const Json& document);

}  // namespace vornakel::validation
