#pragma once
// Queries over the session state and the host's physics records: the scenes whose physics is
// refreshed, the authority candidates, the readiness reports that have gone stale and the
// generations of the authorities. Only the stale-report extraction changes anything.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "domain/browser_host/host_records.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

using AuthorityGenerations = std::set<std::pair<SceneId, std::string>>;

// The scene of every participant (no scene counted too) and every scene that has an authority.
SceneIdSet physics_scene_ids(const Json& state, const BrowserPhysics& physics);
// One candidate per qualifying report, in identity order.
std::vector<PhysicsCandidate> collect_physics_authority_candidates(const BrowserPhysics& physics,
                                                                   const PhysicsObjectSet& set, const Json& state);
// Takes out, in identity order, every report due at `now` or whose identity may no longer report
// physics for the report's scene.
std::vector<std::pair<std::string, ReadinessReport>> extract_stale_physics_readiness(BrowserPhysics& physics,
                                                                                     const Json& state,
                                                                                     std::int64_t now);
AuthorityGenerations physics_authority_generations(const BrowserPhysics& physics);

}  // namespace vornakel::domain
