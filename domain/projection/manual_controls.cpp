#include "domain/projection/manual_controls.hpp"

#include "domain/characters/audiences.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

std::optional<ManualControl> manual_control_visible(const Json& state, const Json& automation, const Json& participant,
                                                    std::string_view automation_id) {
  if (!member_equals_text(participant, "role", "gm")) return std::nullopt;
  if (!member_equals_text(member_or_null(automation, "trigger"), "type", "manual.triggered")) return std::nullopt;
  if (!resource_visible_to_participant(state, "automation", automation_id, automation, participant)) return std::nullopt;
  const std::string* scene_id = string_member(automation, "scene_id");
  if (scene_id == nullptr) return std::nullopt;
  const Json& presets = member_or_null(member_or_null(state, "document"), "scene_presets");
  const Json* preset = support::json_member(presets, *scene_id);
  if (preset == nullptr || !preset->is_object()) return std::nullopt;
  if (!resource_visible_to_participant(state, "scene", *scene_id, *preset, participant)) return std::nullopt;
  return ManualControl{std::string(automation_id), *scene_id};
}

}  // namespace vornakel::domain
