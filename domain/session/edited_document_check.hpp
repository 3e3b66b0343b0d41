#pragma once
// The check before an edited document is stored, for a document known to have passed it just
// before the edit.
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "validation/edited_document_rules.hpp"

namespace vornakel::domain {

// The answer of validate_document_with_lua for a document that passed it just before `edit` was
// written into it: the rules look at what the edit wrote, and only the written scripts are
// compiled again. Where they find a fault, the whole check runs and gives its first error.
DomainResult<void> validate_document_after_edit(const Json& document, const validation::DocumentEdit& edit);
// The pass of that check alone: true only where validate_document_with_lua passes; where it is
// false, the whole check gives the answer.
bool document_passes_after_edit(const Json& document, const validation::DocumentEdit& edit);

}  // namespace vornakel::domain
