#pragma once
// Edit leases: "lease.acquire", "lease.renew" and "lease.release" on a draft record or a session
// state, with the grab and release events of a running session.
#include <cstdint>
#include <string_view>

#include <string>
#include <vector>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "protocol/payloads/lease_payloads.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

namespace lease_rules {
inline DomainError invalid_objects() { return domain_error("INVALID_COMMAND", "Object IDが不正です"); }
inline DomainError invalid_resources() { return domain_error("INVALID_COMMAND", "編集対象が不正です"); }
}  // namespace lease_rules

// The targets are judged after the rights. The entries a lease is asked for are kept as sent and
// stored so; each is an object holding its collection and id as non-empty texts, the collection
// judged by name where the entry is checked.
VORNAKEL_COMMAND_RULES(protocol::LeaseAcquire,
                       field_rule<&Self::mode>().required_text().when_invalid(
                           domain_error("INVALID_MODE", "不正なlease modeです")),
                       field_rule<&Self::object_ids>().when_wrong_kind(lease_rules::invalid_objects()).refuse_empty(),
                       field_rule<&Self::resource_ids>().when_wrong_kind(lease_rules::invalid_resources()))
VORNAKEL_COMMAND_RULES(protocol::LeaseResource,
                       field_rule<&Self::collection>()
                           .null_is_absent()
                           .not_empty()
                           .when_missing(lease_rules::invalid_resources())
                           .when_wrong_kind(lease_rules::invalid_resources()),
                       field_rule<&Self::id>().not_empty().when_missing(lease_rules::invalid_resources())
                           .when_wrong_kind(lease_rules::invalid_resources()))

// The lease a renewal or release names; the generation is judged with the stored lease.
VORNAKEL_COMMAND_RULES(protocol::LeaseToken, field_rule<&Self::token>().required_text())

// The stored lease record (acquire, renew) or {"released": true}; new tokens draw on `random`.
// Each takes its payload as read through the record's rules above.
DomainResult<Json> acquire_edit_lease(Json& state, const Json& participant,
                                      const PayloadReading<protocol::LeaseAcquire>& payload, std::int64_t now,
                                      support::RandomSource& random);
DomainResult<Json> renew_edit_lease(Json& state, const Json& participant,
                                    const PayloadReading<protocol::LeaseToken>& payload, std::int64_t now);
DomainResult<Json> release_edit_lease(Json& state, const Json& participant,
                                      const PayloadReading<protocol::LeaseToken>& payload, std::int64_t now);
// The same for a session command as admission read it.
DomainResult<Json> handle_lease_command(const CommandContext& context, const AdmittedCommand& command);
VORNAKEL_COMMAND_HANDLER(lease_acquire, handle_lease_command)
VORNAKEL_COMMAND_HANDLER(lease_renew, handle_lease_command)
VORNAKEL_COMMAND_HANDLER(lease_release, handle_lease_command)

}  // namespace vornakel::domain
