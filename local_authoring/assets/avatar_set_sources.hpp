#pragma once
// Avatar sets that a value chooses, resolved against the project.
#include "local_authoring/project/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Walks the value; every object whose `avatar_set_id` is a non-empty text must name an avatar
// set of the project (else `avatar_set_unavailable`). The value is left as it is: the sets'
// session views join it once avatar sets have their own routes.
Result<void, CodeMessageError> attach_avatar_set_sources_to_session(const ProjectState& state, Json& value);

}  // namespace vornakel::local_authoring
