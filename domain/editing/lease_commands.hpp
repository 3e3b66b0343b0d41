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
