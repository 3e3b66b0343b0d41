#pragma once
// The view of the session that one member is shown.
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Log entries the viewer may see, newest first, at most `limit`.
Json collect_recent_visible_entries(const Json& state, const Json& logs, const Json& viewer, std::size_t limit);

// Objects and handouts as the viewer may see them; characters, items and playback collections
// only for a GM; "participants" as projected records; "automation_logs" newest first, at most 100.
DomainResult<Json> project_session_for_participant(const Json& state, std::string_view identity_id);

}  // namespace vornakel::domain
