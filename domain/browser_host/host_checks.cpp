#include "domain/browser_host/host_checks.hpp"

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

bool any_area_content(const Json& state) {
  const Json& document = member_or_null(state, "document");
  const Json& automations = member_or_null(document, "automations");
  if (automations.is_object())
    for (const auto& [id, automation] : automations.items())
      if (automation_has_area_trigger(automation)) return true;
  for (const Json* objects : {&member_or_null(document, "objects"), &member_or_null(state, "runtime_spawned")})
    if (objects->is_object())
      for (const auto& [id, object] : objects->items())
        if (object_is_area_volume(object)) return true;
  const Json& presets = member_or_null(document, "scene_presets");
  if (presets.is_object())
    for (const auto& [id, preset] : presets.items()) {
      const Json& overrides = member_or_null(preset, "object_overrides");
      if (!overrides.is_object()) continue;
      for (const auto& [object_id, value] : overrides.items())
        if (object_is_area_volume(value)) return true;
    }
  return false;
}

}  // namespace

bool reconcile_runtime_objects(Json& state) { return !any_area_content(state); }

bool automation_has_area_trigger(const Json& automation) {
  if (!automation.is_object() || member_is_false(automation, "enabled")) return false;
  const Json& trigger = member_or_null(automation, "trigger");
  return trigger.is_object() &&
         (member_equals_text(trigger, "type", "area.entered") || member_equals_text(trigger, "type", "area.exited"));
}

bool object_is_area_volume(const Json& object) {
  if (!object.is_object()) return false;
  if (member_is_true(member_or_null(member_or_null(object, "components"), "collision"), "is_trigger")) return true;
  return member_equals_text(object, "kind", "volume") || member_equals_text(object, "kind", "trigger");
}

}  // namespace vornakel::domain
