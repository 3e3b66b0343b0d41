#pragma once
// Deleting drafts (at the revision the sender saw) and versions, repeatable by operation id:
// the answer is stored and a repeat gets it although the record is gone. Every deletion also
// shrinks old save entries that still carry a whole world document to its hash.
#include <string_view>

#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

Result<Json, CodeMessageError> delete_local_draft(ProjectState& state, std::string_view draft_id, const Json& body);
Result<Json, CodeMessageError> delete_local_version(ProjectState& state, std::string_view version_id, const Json& body);

// Entries whose `body` holds a `document` keep only the body's hash as `body_hash`.
void compact_save_operation_bodies(ProjectState& state);

}  // namespace vornakel::local_authoring
