#pragma once
// The session side of world editing that the operation path needs: the scene order of a
// document, a new session's first scene, objects as they stand in a session, and the checks after
// an edit.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/objects/object_tree.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// By the preset's numeric "order" (0 when absent), then by id bytes.
std::weak_ordering compare_scenes_by_order(std::string_view id_a, const Json& preset_a, std::string_view id_b,
                                           const Json& preset_b);
std::optional<std::string> first_scene_id_by_order(const Json& document);
// The first scene becomes active, with its object overrides and scene variables.
void init_session_scenes(Json& state, const Json& document);

// Stops the object and its descendants in "runtime_objects": no drop marks, zero velocities, and
// asleep unless the caller wants them awake (an item put back into the world must fall).
void stop_object_subtree_motion(Json& state, std::string_view object_id, bool asleep = true);

// After an edit command.
DomainResult<void> check_soundproof_audience(const Json& state);

}  // namespace vornakel::domain
