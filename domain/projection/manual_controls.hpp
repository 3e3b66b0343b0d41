#pragma once
// Gimmicks a game master starts by hand: which of them a participant may see and run, and the
// control list of the view.
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct ManualControl {
  std::string automation_id;
  std::string scene_id;
};

// The gimmick and its scene when the participant is a game master who may see the manual gimmick
// and its scene.
std::optional<ManualControl> manual_control_visible(const Json& state, const Json& automation, const Json& participant,
                                                    std::string_view automation_id);
bool manual_control_by_id(const Json& state, const Json& automation, const Json& participant);
// Automation id to {"id", "title", "scene_id", "enabled", "confirm_before_run", "order", "revision"}.
Json project_manual_controls(const Json& state, const Json& participant);
// Appends the compact text of that list (the bytes write_compact_json gives for it).
void append_manual_controls_text(std::string& out, const Json& state, const Json& participant);

}  // namespace vornakel::domain
