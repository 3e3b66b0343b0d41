#pragma once
// The fingerprints that let the host and the front ends agree on the state a physics
// simulation starts from, and who may take part in the physics of a scene.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/state_rollback.hpp"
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

// The signature of a state as a step found it, to tell whether the step changed it: its small
// parts taken as they were, and of the maps the step leaves in place (the entity revisions, the
// animations, the leases, the access entries, the spawned objects) the entries its writers gave
// notice of while it lives.
class PhysicsSignatureWatch {
 public:
  explicit PhysicsSignatureWatch(const Json& state);
  PhysicsSignatureWatch(const PhysicsSignatureWatch&) = delete;
  PhysicsSignatureWatch& operator=(const PhysicsSignatureWatch&) = delete;

  // Whether browser_physics_signature(state) now differs from the one of the state found.
  bool changed(const Json& state) const;

  // The members of the state signed by value, and how each map of the signature stands: taken
  // from the state as it is whatever was heard written (a counter may be written without notice).
  struct SmallParts {
    Json epoch;
    Json authoring;
    bool participant_map = false;
    // Per map left in place: none while it is a map (its entries are followed by the notices)
    // or when only its keys are signed, else its value (null when missing).
    std::array<std::optional<Json>, 5> maps;
  };

 private:
  const Json* found_state_;
  SmallParts small_;
  StateWriteNotes notes_;
};

// Advances `_browser_physics_revision` when the signature changed since `before` was taken.
void bump_browser_physics_revision(Json& state, const PhysicsSignatureWatch& before);
// SHA-256 of the compact text with members in key order.
std::string json_sha256_hex_for_physics(const Json& value);
// What a scene's physics revision signs: the counters and status the physics starts from, the
// scene and the leases live at `now`.
Json scene_physics_revision_input(const Json& state, const SceneId& scene, std::int64_t now);
// json_sha256_hex_for_physics of scene_physics_revision_input, signed again only when that changed.
std::string scene_physics_revision(const Json& state, const SceneId& scene, std::int64_t now);

bool participant_may_report_physics(const Json& state, std::string_view identity_id, const SceneId& scene);
bool participant_sees_physics_objects(const PhysicsObjectSet& set, const Json& state, std::string_view identity_id);
// The same, of the participant's record found already.
bool participant_record_sees_physics_objects(const PhysicsObjectSet& set, const Json& state, const Json& participant);
std::optional<PhysicsCandidate> physics_candidate_from_readiness(const PhysicsObjectSet& set, const Json& state,
                                                                 std::string_view identity_id,
                                                                 const ReadinessReport& report);

}  // namespace vornakel::domain
