#pragma once
// The physics authority of a scene: the first eligible participant, game masters first.
#include <cstdint>

#include "domain/browser_host/host_records.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Prunes expired and ineligible readiness reports, then keeps, replaces or removes the authority
// of the set's scene. A kept authority keeps its generation and sequence.
void elect_physics_authority(BrowserPhysics& physics, const Json& state, const PhysicsObjectSet& set, std::int64_t now,
                             support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::domain
