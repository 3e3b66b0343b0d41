/*
 * Picks one participant to hold a scene's physics authority and records it under the scene id.
 * Stale readiness is pruned first, because the candidates are then collected from the same physics
 * records.
 */
#include "domain/browser_host/physics_election.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "domain/browser_host/physics_selections.hpp"

namespace vornakel::domain {

void elect_physics_authority(BrowserPhysics& physics, const Json& state, const PhysicsObjectSet& set, std::int64_t now,
                             support::RandomSource& random) {
  extract_stale_physics_readiness(physics, state, now);
  const std::vector<PhysicsCandidate> candidates = collect_physics_authority_candidates(physics, set, state);
  if (candidates.empty() || set.simulated_object_ids.empty()) {
    physics.authorities.erase(set.scene_id);
    return;
  }
  // The lowest precedence wins; the two ids break ties, so the order of the candidates does not
  // matter.
  const auto& first = *std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return std::tie(a.precedence, a.identity_id, a.participant_id) <
           std::tie(b.precedence, b.identity_id, b.participant_id);
  });
  // A changed set revision or participant digest replaces the record even when the same identity
  // wins, which gives it a new generation.
  if (auto current = physics.authorities.find(set.scene_id); current != physics.authorities.end()) {
    const PhysicsAuthority& held = current->second;
    if (held.identity_id == first.identity_id && held.revision == set.revision &&
        held.participant_digest == first.participant_digest)
      return;
  }
  physics.authorities[set.scene_id] = PhysicsAuthority{first.identity_id, first.participant_id, set.revision,
                                                       first.participant_digest,
                                                       support::new_prefixed_id("physics", random), 0};
}

}  // namespace vornakel::domain
