#pragma once
// A GM starting a manual gimmick. The run works on a copy of the session and is committed only
// when the gimmick's conditions held; otherwise only the audit record of the attempt remains.
#include <cstdint>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// {"automation_id", "status": "executed" or "condition_not_met", "action_count"}.
DomainResult<Json> run_manual_automation(Json& state, const Json& actor, const Json& payload, std::int64_t now);

}  // namespace vornakel::domain
