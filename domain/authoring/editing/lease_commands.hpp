#pragma once
// Edit leases: "lease.acquire", "lease.renew" and "lease.release" on a draft record or a session
// state, with the grab and release events of a running session.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// The stored lease record (acquire, renew) or {"released": true}; new tokens draw on `random`.
DomainResult<Json> handle_lease_command_with(Json& state, const Json& participant, std::string_view type,
                                             const Json& payload, std::int64_t now, support::RandomSource& random);

}  // namespace vornakel::domain
