#pragma once
// The two physics reports of a participant's front end: readiness for a scene's physics, and the
// authority's numbered batches of body states, which the host checks and writes into the
// runtime object entries.
#include <cstdint>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

inline constexpr std::int64_t physics_readiness_lifetime_ms = 6000;
inline constexpr std::size_t max_physics_bodies_per_batch = 256;

// Whether any scene's authority was added, removed or replaced. Never changes the session state.
DomainResult<bool> report_physics_ready(BrowserHost& host, std::string_view identity_id, const Json& report,
                                        std::int64_t now,
                                        support::RandomSource& random = support::OsRandomSource::instance());
// Whether the session state changed. Batches that are not the authority's next one are ignored.
DomainResult<bool> apply_physics_update_batch(BrowserHost& host, std::string_view identity_id, const Json& batch,
                                              std::int64_t now,
                                              support::RandomSource& random = support::OsRandomSource::instance());
// Checks every body before writing any.
DomainResult<bool> apply_physics_body_update(const PhysicsObjectSet& set, Json& state, const Json& objects);

}  // namespace vornakel::domain
