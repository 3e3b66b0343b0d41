#pragma once
// The edit commands of a running session: the edit itself, then no participant left in a
// removed scene, the active scene moved when its scene went, and the authoring revision raised.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// "edit.batch", "edit.undo", "edit.redo" on a session state.
DomainResult<Json> apply_session_edit_command(Json& state, const Json& participant, std::string_view type,
                                              const Json& payload, std::int64_t now);

}  // namespace vornakel::domain
