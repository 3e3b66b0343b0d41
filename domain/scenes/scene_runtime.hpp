#pragma once
// The runtime a scene starts with (object overrides, scene variables, starting audio), and the
// move of session states of the older scene layout to the current one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Applies the scene preset's runtime to the session; never fails. With skip_audio the scene's
// current audio is kept.
void apply_scene_preset_runtime(Json& state, std::string_view scene_id, bool skip_audio, std::int64_t now,
                                support::RandomSource& random = support::OsRandomSource::instance());

// The scene id once its runtime is prepared (applied the first time only); none for a scene
// without a preset.
std::optional<std::string> ensure_scene_states(Json& state, std::string_view scene_id, std::int64_t now,
                                               support::RandomSource& random = support::OsRandomSource::instance());

// Brings a state of the older scene layout to scene runtime version 1; a state already at
// version 1 is left untouched.
void upgrade_scene_runtime_layout(Json& state);

// The scene-scope variables of a scene: the live "variables"."scene" for the active scene (no
// scene and no active scene count as the same), else "scene_states"[scene or ""]."variables";
// null when missing.
const Json& scene_variables(const Json& state, const std::optional<std::string>& scene);
// Stores the object where scene_variables reads it, creating the path.
void set_scene_variables(Json& state, const std::optional<std::string>& scene, Json variables);
// The object scene_variables reads (made one when it is not), for setting its variable `key`:
// of the active scene only that variable is kept first by the works under way.
Json& scene_variables_for_write(Json& state, const std::optional<std::string>& scene, std::string_view key);

}  // namespace vornakel::domain
