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

// A run request holds the gimmick's id and, at most, the confirmation; nothing else.
namespace manual_run_rules {
inline DomainError bad_request() { return domain_error("INVALID_COMMAND", "仕掛けの実行パラメーターが不正です"); }
}  // namespace manual_run_rules
VORNAKEL_COMMAND_RULES(protocol::AutomationRun,
                       payload_rule().when_not_object(manual_run_rules::bad_request()).when_unknown_key(
                           manual_run_rules::bad_request()),
                       field_rule<&Self::confirmed>().null_is_wrong_kind().when_wrong_kind(
                           manual_run_rules::bad_request()),
                       field_rule<&Self::automation_id>().required_text())

// {"automation_id", "status": "executed" or "condition_not_met", "action_count"}.
DomainResult<Json> run_manual_automation(Json& state, const Json& actor,
                                         const PayloadReading<protocol::AutomationRun>& payload, std::int64_t now);
// The same for a request not yet read.
DomainResult<Json> run_manual_automation(Json& state, const Json& actor, const Json& payload, std::int64_t now);
VORNAKEL_COMMAND_HANDLER(automation_run, run_manual_automation)

}  // namespace vornakel::domain
