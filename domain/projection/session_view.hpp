#pragma once
// The view of the session that one member is shown: built key by key from copies, with
// everything its viewer may not see left out.
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Log entries the viewer may see, newest first, at most `limit`.
Json collect_recent_visible_entries(const Json& state, const Json& logs, const Json& viewer, std::size_t limit);

// not_member for an identity without an active record, invalid_command for a record without id.
DomainResult<Json> project_session_for_participant(const Json& state, std::string_view identity_id);

}  // namespace vornakel::domain
