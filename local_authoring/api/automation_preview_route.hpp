#pragma once
// The session state a local preview is built from, and POST worlds/<w>/drafts/<d>/automation/preview:
// one event or manual gimmick tried on a throw-away preview session built from a draft. Nothing
// of the project changes.
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// A fresh preview session state of the draft with the local author joined as game master. The
// body's `draft_revision` must equal the draft's (`conflict` otherwise), and the draft's
// document must read as a world document whose references the project holds.
Result<Json, CodeMessageError> start_local_preview_session(
    const ProjectSession& session, std::string_view draft_id, const Json& body,
    support::RandomSource& random = support::OsRandomSource::instance());

// The automation preview report of the body's `event` (null when absent), acting as the
// local author.
Result<Json, CodeMessageError> preview_draft_automation(const ProjectSession& session, std::string_view draft_id,
                                                        const Json& body);

}  // namespace vornakel::local_authoring
