#pragma once
// A GM starting a manual gimmick. The run works on a copy of the session and is committed only
// when the gimmick's conditions held; otherwise only the audit record of the attempt remains.
#include <cstdint>
#include <string>

#include "domain/session/payload_rules.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// {"automation_id", "status": "executed" or "condition_not_met", "action_count"}.
DomainResult<Json> run_manual_automation(Json& state, const Json& actor,
                                         const PayloadReading<protocol::AutomationRun>& payload, std::int64_t now);
// The same for a request not yet read.
DomainResult<Json> run_manual_automation(Json& state, const Json& actor, const Json& payload, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(automation_run, run_manual_automation)

}  // namespace vornakel::domain
