#pragma once
// Which manual gimmicks a participant may start: the test behind the list of manual controls.
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

struct ManualControl {
  std::string automation_id;
  std::string scene_id;
};

// For a GM: a "manual.triggered" gimmick visible as an "automation" resource, whose "scene_id"
// names a scene preset visible as a "scene" resource.
std::optional<ManualControl> manual_control_visible(const Json& state, const Json& automation, const Json& participant,
                                                    std::string_view automation_id);

}  // namespace vornakel::domain
