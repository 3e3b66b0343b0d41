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
// The same for a session command, game masters only (FORBIDDEN "制作編集権限が必要です").
DomainResult<Json> run_session_edit_command(const CommandContext& context, const AdmittedCommand& command);
VORNAKEL_COMMAND_HANDLER(edit_batch, run_session_edit_command)
VORNAKEL_COMMAND_HANDLER(edit_undo, run_session_edit_command)
VORNAKEL_COMMAND_HANDLER(edit_redo, run_session_edit_command)

}  // namespace vornakel::domain
