#pragma once
// The edit commands of a running session: the edit itself, then no participant left in a
// removed scene, the active scene moved when its scene went, and the authoring revision raised.
#include <cstdint>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// "edit.batch", "edit.undo", "edit.redo" on a session state, the batch's payload as admission read it.
DomainResult<Json> apply_session_edit_command(Json& state, const Json& participant, const AdmittedCommand& command,
                                              std::int64_t now);

}  // namespace vornakel::domain
