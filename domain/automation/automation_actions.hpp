#pragma once
// Gimmick actions and the GM's timer, timeline and manual-gimmick commands as the session domain
// runs them.
#include <cstdint>
#include <string_view>

#include "domain/automation/session_timers.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Runs one action; "player.teleport" is the one carried out here.
DomainResult<void> execute_automation_action(Json& state, const Json& participant, const Json& action,
                                             std::int64_t now);
// [x, y, z, w] scaled to unit length; INVALID_TRANSFORM "移動先の向きが不正です" otherwise.
DomainResult<Json> normalize_teleport_rotation(const Json& value);
DomainResult<Json> run_manual_automation(Json& state, const Json& participant, const Json& payload,
                                         std::int64_t now);

}  // namespace vornakel::domain
