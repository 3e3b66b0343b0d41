#pragma once
// Which objects of a scene take part in physics and which of them the authority simulates; the
// authorities of every scene kept in step with the state; and the physics view a participant is
// shown with the preview state.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

inline constexpr std::size_t physics_set_cache_limit = 8;

// Reuses the cached set while the scene's physics revision is unchanged. Never fails.
std::shared_ptr<const PhysicsObjectSet> physics_objects_of_scene(BrowserPhysics& physics, const Json& state,
                                                                 const SceneId& scene, std::int64_t now);
// Where two sets differ ("objects", "simulated objects", "object <id>" ...); none when they are the
// same in every field.
std::optional<std::string> physics_set_difference(const PhysicsObjectSet& a, const PhysicsObjectSet& b);
// With checks on, every set a host's physics works out from its kept scene is also built afresh,
// and the program stops when the two differ. For tests.
void check_kept_physics_sets(bool on);
// How many physics members of views written as text this thread wrote rather than took as kept.
// For tests.
std::uint64_t physics_member_texts_written();
// Elects the authority of every participant's scene and of every scene that has one; whether any
// authority was added, removed or replaced.
bool refresh_physics_authorities(BrowserPhysics& physics, const Json& state, std::int64_t now,
                                 support::RandomSource& random = support::OsRandomSource::instance());
// The participant's projection with `physics` (and `lighting_bake_key` when the active scene has
// one). Reading it may elect, replace or remove the authority of the participant's scene.
DomainResult<Json> physics_view_for_participant(BrowserHost& host, std::string_view identity_id, std::int64_t now,
                                                support::RandomSource& random = support::OsRandomSource::instance());
// The same, with only the parts of the projection `parts` asks for. A view only ever written as
// text (`text` given, objects as text, no asset list) holds `physics` as its compact text.
DomainResult<Json> physics_view_for_participant(BrowserHost& host, std::string_view identity_id, std::int64_t now,
                                                ViewParts parts,
                                                support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::domain
