#pragma once
// The one door through which a command changes a draft of the local project: the author's right,
// replay by operation id, optimistic preconditions, lease upkeep, then the command on a working
// copy that replaces the draft only when the command succeeds.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// {"id", "identity_id": actor, "role": "gm", "capabilities": ["session_editor", "source_editor"]}.
Json draft_participant(std::string_view actor);

// The acknowledgement {"operation_id", "draft_revision", "result"}; the draft is unchanged on
// failure and on a replay.
DomainResult<Json> apply_draft_operation(Json& draft, std::string_view actor, const Json& command, std::int64_t now,
                                         support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::domain
