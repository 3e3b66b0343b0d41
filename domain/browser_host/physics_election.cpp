#include "domain/browser_host/physics_election.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "domain/browser_host/physics_signature.hpp"

namespace vornakel::domain {

void elect_physics_authority(BrowserPhysics& physics, const Json& state, const PhysicsObjectSet& set, std::int64_t now,
                             support::RandomSource& random) {
  std::erase_if(physics.readiness_reports, [&](const auto& entry) {
    return now >= entry.second.expires_at || !participant_may_report_physics(state, entry.first, entry.second.scene_id);
  });
  std::vector<PhysicsCandidate> candidates;
  for (const auto& [identity_id, report] : physics.readiness_reports)
    if (auto candidate = physics_candidate_from_readiness(set, state, identity_id, report))
      candidates.push_back(std::move(*candidate));
  if (candidates.empty() || set.simulated_object_ids.empty()) {
    physics.authorities.erase(set.scene_id);
    return;
  }
  const auto& first = *std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return std::tie(a.precedence, a.identity_id, a.participant_id) <
           std::tie(b.precedence, b.identity_id, b.participant_id);
  });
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
