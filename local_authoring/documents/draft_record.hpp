#pragma once
// A draft: an editable working copy of the world document, one JSON object in the state's
// `drafts` table under its own id.
#include <string>
#include <string_view>

#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// A new draft owned by the local author, revision 0, with empty editors, history, redo,
// revisions, operations and leases, holding `document`.
Json new_draft_record(std::string_view world_id, std::string_view draft_id, std::string_view name,
                      Json document, const support::Clock& clock = support::SystemClock::instance());

// A copy of the record with its avatar sets resolved and the project's asset views as `assets`.
Result<Json, CodeMessageError> draft_view(const ProjectState& state, std::string_view draft_id);
// The id of the draft a stored operation entry names (`not_found` when it names none).
Result<std::string, CodeMessageError> draft_id_of_entry(const Json& entry);

}  // namespace vornakel::local_authoring
