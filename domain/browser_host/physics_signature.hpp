#pragma once
// The fingerprints that let the host and the front ends agree on the state a physics
// simulation starts from, and who may take part in the physics of a scene.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct PhysicsCandidate {
  std::string identity_id;
  std::string participant_id;
  int precedence = 1;  // 0 for the GM
  std::string participant_digest;
};

Json browser_physics_signature(const Json& state);
// Advances `_browser_physics_revision` when the signature now differs from `before`.
void bump_browser_physics_revision(Json& state, const Json& before);
// SHA-256 of the compact text with members in key order.
std::string json_sha256_hex_for_physics(const Json& value);
std::string scene_physics_revision(const Json& state, const SceneId& scene, std::int64_t now);

bool participant_may_report_physics(const Json& state, std::string_view identity_id, const SceneId& scene);
bool participant_sees_physics_objects(const PhysicsObjectSet& set, const Json& state, std::string_view identity_id);
std::optional<PhysicsCandidate> physics_candidate_from_readiness(const PhysicsObjectSet& set, const Json& state,
                                                                 std::string_view identity_id,
                                                                 const ReadinessReport& report);

}  // namespace vornakel::domain
