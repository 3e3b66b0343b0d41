#pragma once
// The session state document: the check a world document passes before it is stored, edited or
// enters a session, and the reset applied to a state that is restored or rejoined.
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::domain {

// The check before a world document is stored, edited or enters a session: the document rules
// ("invalid_document" with the first broken rule's message), then the compile check of every Lua
// script in key order ("invalid_lua", the first failure only).
DomainResult<void> validate_document_with_lua(const Json& document);
// The same check of a document whose feature declarations are first set to what it requires
// (as refresh_feature_declarations sets them, also where the check fails); `objects`, when given,
// is shown each object as the rules' walk reads it.
DomainResult<void> validate_document_with_lua_declaring_features(
    Json& document, validation::DocumentObjectVisitor* objects = nullptr);
// The same check with the typed reading of the whole document taken first: the reader's text
// where the document does not read as a typed world document, else the answer above.
Result<DomainResult<void>, std::string> validate_document_with_lua_types_first(const Json& document);
// The same answer for a document held as its text, read entry by entry without building the
// document's tree (validation::validate_world_document_text_types_first); a text that does not
// read as JSON gives the reader's refusal as the outer text.
Result<DomainResult<void>, std::string> validate_document_text_with_lua_types_first(std::string_view text);

// Drops "checkpoints"; outside previews an ended session ("archived", "closed") comes back
// "paused". Gives whether the state changed.
bool reset_restored_session_status(Json& state);

}  // namespace vornakel::domain
