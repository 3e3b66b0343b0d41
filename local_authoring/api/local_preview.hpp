#pragma once
// The local preview: a session of a draft run by this program for the local author alone, held
// in the project session and driven by the requests under "local-preview". Each such request
// holds the project lock and first brings the preview in step with the project files, which
// another process (the MCP server, a second window) may have committed meanwhile.
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// POST worlds/<w>/drafts/<d>/preview-session: a new preview of the draft replaces the running
// one; {"identity", "projection", "state"}. A failed start leaves the running preview as it was.
Result<Json, CodeMessageError> start_local_preview_route(ProjectSession& session, std::string_view draft_id,
                                                         const Json& body);

// Every request whose first segment is "local-preview"; takes the project lock itself.
Result<Json, CodeMessageError> handle_local_preview_request(ProjectSession& session, std::string_view method,
                                                            const std::vector<std::string>& segments, const Json& body);

// The local author's view of the running preview with the project's asset views and the assets
// the author must hold to enter; `preview_closed` when no preview runs. Reading the view may
// elect the physics authority of the author's scene, hence the writable session.
Result<Json, CodeMessageError> local_preview_state(ProjectSession& session);

// The avatar-set sources of the running preview derived again from the project state.
Result<void, CodeMessageError> refresh_local_preview_sources(domain::BrowserHost& host, const ProjectSession& session);

// Drops the preview (and its stamp) when its source draft is no longer in the project state.
void discard_stale_preview_session(ProjectSession& session);

CodeMessageError preview_closed_error();

}  // namespace vornakel::local_authoring
