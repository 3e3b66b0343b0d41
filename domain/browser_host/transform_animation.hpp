#pragma once
// Where the running "transform" animations of a scene hold their targets at a moment: the
// sampled transforms replace the targets' transforms in the scene's effective object set.
// Sampling reads the animations and changes no entry of the session state.
#include <cstdint>

#include "domain/participants/scene_presence.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

void apply_transform_animations(const Json& state, const SceneId& scene, Json& objects, std::int64_t now);

}  // namespace vornakel::domain
