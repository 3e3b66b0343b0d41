/*
 * Gathers what an election of physics authorities works from: the scenes to look at, the
 * candidates for one scene and the readiness reports that no longer hold. Only the extraction of
 * stale reports changes the physics records; the rest read them.
 */
#include "domain/browser_host/physics_selections.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

// A set, so a scene shared by several participants appears once.
SceneIdSet physics_scene_ids(const Json& state, const BrowserPhysics& physics) {
  SceneIdSet scenes;
  const Json& participants = member_or_null(state, "participants");
  if (participants.is_object())
    for (const auto& [id, record] : participants.items()) scenes.insert(participant_scene_id(state, record));
  // Keeps a scene in the result after its last participant has left, so its authority can still be
  // found.
  for (const auto& [scene, authority] : physics.authorities) scenes.insert(scene);
  return scenes;
}

std::vector<PhysicsCandidate> collect_physics_authority_candidates(const BrowserPhysics& physics,
                                                                   const PhysicsObjectSet& set, const Json& state) {
  std::vector<PhysicsCandidate> candidates;
  for (const auto& [identity_id, report] : physics.readiness_reports)
    if (auto candidate = physics_candidate_from_readiness(set, state, identity_id, report))
      candidates.push_back(std::move(*candidate));
  return candidates;
}

// Removes the reports it returns, so a second call with the same input finds none.
std::vector<std::pair<std::string, ReadinessReport>> extract_stale_physics_readiness(BrowserPhysics& physics,
                                                                                     const Json& state,
                                                                                     std::int64_t now) {
  std::vector<std::pair<std::string, ReadinessReport>> stale;
  auto& reports = physics.readiness_reports;
  for (auto entry = reports.begin(); entry != reports.end();) {
    // The expiry moment itself is already too late: a report expiring at 16000 holds at 15999 and
    // is taken out at 16000.
    const bool due = entry->second.expires_at <= now;
    if (due || !participant_may_report_physics(state, entry->first, entry->second.scene_id)) {
      // The report is moved out before erase destroys its entry; erase then yields the next one to
      // visit.
      stale.emplace_back(entry->first, std::move(entry->second));
      entry = reports.erase(entry);
    } else {
      ++entry;
    }
  }
  return stale;
}

// Leaves out the sequence, so accepted batches do not make two snapshots differ.
AuthorityGenerations physics_authority_generations(const BrowserPhysics& physics) {
  AuthorityGenerations generations;
  for (const auto& [scene, authority] : physics.authorities) generations.emplace(scene, authority.generation);
  return generations;
}

}  // namespace vornakel::domain
