#include "domain/projection/manual_controls.hpp"

#include "domain/participants/audiences.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

std::optional<ManualControl> manual_control_visible(const Json& state, const Json& automation, const Json& participant,
                                                    std::string_view automation_id) {
  if (!member_equals_text(participant, "role", "gm")) return std::nullopt;
  if (!member_equals_text(member_or_null(automation, "trigger"), "type", "manual.triggered")) return std::nullopt;
  if (!resource_visible_to_participant(state, "automation", automation, participant)) return std::nullopt;
  const std::string* scene_id = string_member(automation, "scene_id");
  if (scene_id == nullptr) return std::nullopt;
  const Json& preset = member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene_id);
  if (!preset.is_object() || !resource_visible_to_participant(state, "scene", preset, participant))
    return std::nullopt;
  return ManualControl{std::string(automation_id), *scene_id};
}

bool manual_control_by_id(const Json& state, const Json& automation, const Json& participant) {
  const std::string* id = string_member(automation, "id");
  return manual_control_visible(state, automation, participant, id != nullptr ? *id : std::string()).has_value();
}

Json project_manual_controls(const Json& state, const Json& participant) {
  Json controls = Json::object();
  const Json& automations = member_or_null(member_or_null(state, "document"), "automations");
  if (!automations.is_object()) return controls;
  const Json& revisions = member_or_null(state, "entity_revisions");
  for (const auto& [key, automation] : automations.items()) {
    const std::string* own_id = string_member(automation, "id");
    auto visible = manual_control_visible(state, automation, participant, own_id != nullptr ? *own_id : std::string());
    if (!visible) continue;
    const std::string* title = string_member(automation, "title");
    if (title == nullptr) title = string_member(automation, "name");
    const std::optional<double> order = support::json_number(member_or_null(automation, "order"));
    // Members in key order, each put at the end.
    controls[key] = support::JsonObjectBuilder()
                        .add("confirm_before_run",
                             support::json_bool(member_or_null(automation, "confirm_before_run")).value_or(false))
                        .add("enabled", support::json_bool(member_or_null(automation, "enabled")).value_or(true))
                        .add("id", key)
                        .add("order", order.value_or(0.0))
                        .add("revision", read_counter(member_or_null(revisions, "automation:" + key)))
                        .add("scene_id", std::move(visible->scene_id))
                        .add("title", title != nullptr ? *title : key)
                        .take();
  }
  return controls;
}

}  // namespace vornakel::domain
