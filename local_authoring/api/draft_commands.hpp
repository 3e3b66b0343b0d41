#pragma once
// POST worlds/<w>/drafts/<d>/commands: one draft command (edit batch, undo, redo, lease) applied
// to a stored draft by world editing, as the local author.
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The acknowledgement; on success the commanded draft becomes the active one. The caller
// commits the state, or restores its copy on failure.
Result<Json, CodeMessageError> handle_draft_command(ProjectSession& session, std::string_view draft_id,
                                                    const Json& body);

}  // namespace vornakel::local_authoring
