/*
 * Decides whether the areas a session state uses can be handled by the browser host. A quick
 * search for area content comes first, and a state without any passes at once. Otherwise the
 * effective objects of the scenes are checked, then the objects stored in the two documents, and
 * one unsupported shape that matters fails the whole state.
 */
#include "domain/browser_host/host_checks.hpp"

#include <optional>
#include <string>
#include <vector>

#include "domain/browser_host/area_objects.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/state_access.hpp"
#include "domain/browser_host/world_selections.hpp"

namespace vornakel::domain {

namespace {

bool document_has_area_content(const Json& document) {
  const Json& automations = member_or_null(document, "automations");
  if (automations.is_object())
    for (const auto& [id, automation] : automations.items())
      if (automation_has_area_trigger(automation)) return true;
  return fold_area_objects({&member_or_null(document, "objects")}) || next_area_object(document);
}

// Runtime objects are searched beside both documents, since an area may exist only among them.
bool state_has_area_content(const Json& state) {
  return document_has_area_content(member_or_null(state, "document")) ||
         document_has_area_content(member_or_null(state, "base_document")) ||
         fold_area_objects({&member_or_null(state, "runtime_spawned"), &member_or_null(state, "runtime_objects")});
}

// Objects that can move into or out of an area: held by a lease, animated, or a physical item.
bool object_moves(const Json& state, const std::string& id, const Json& object) {
  // Leases are scanned only when neither of these tests has settled the answer.
  if (object_is_physical_item(object) || object_is_animation_target(state, id)) return true;
  const Json& leases = member_or_null(state, "leases");
  if (leases.is_object())
    for (const auto& [lease_id, lease] : leases.items()) {
      const Json& ids = member_or_null(lease, "object_ids");
      if (!ids.is_array()) continue;
      // Entries that are not strings are passed over, so a malformed lease entry holds no object.
      for (const Json& named : ids)
        if (const std::string* text = support::json_string(named); text != nullptr && *text == id) return true;
    }
  return false;
}

bool scenes_have_supported_areas(const Json& state) {
  // The empty first entry checks the objects with no scene named; the presets follow.
  std::vector<std::optional<std::string>> scenes{std::nullopt};
  for (const std::string& id : scene_preset_ids(state)) scenes.emplace_back(id);
  const Json& document = member_or_null(state, "document");
  for (const auto& scene : scenes) {
    const Json objects = effective_runtime_objects(state, scene);
    const TextSet areas = collect_area_automation_entries(document, objects);
    if (areas.empty()) continue;
    // A shape matters only on an area or a moving object: beside one area, an unsupported shape on
    // a leased object gives false, while the same shape on an unmoving object that is no area
    // passes.
    for (const auto& [id, object] : objects.items())
      if (!area_shape_is_supported(object) && (areas.contains(id) || object_moves(state, id, object))) return false;
  }
  return true;
}

// Works on the stored objects rather than a scene's effective ones, and counts only physical items
// as moving; leases and animations are not consulted.
bool documents_have_supported_areas(const Json& state) {
  for (const char* key : {"base_document", "document"}) {
    const Json& document = member_or_null(state, key);
    const Json& objects = member_or_null(document, "objects");
    if (!objects.is_object()) continue;
    const TextSet areas = collect_area_automation_entries(document, objects);
    if (areas.empty()) continue;
    for (const auto& [id, object] : objects.items())
      if (!area_shape_is_supported(object) && (areas.contains(id) || object_is_physical_item(object))) return false;
  }
  return true;
}

}  // namespace

bool supports_browser_areas(const Json& state) {
  if (!state_has_area_content(state)) return true;
  // Without an objects map in the document the scene pass is skipped, but the base document is
  // still checked below.
  if (member_or_null(member_or_null(state, "document"), "objects").is_object() && !scenes_have_supported_areas(state))
    return false;
  return documents_have_supported_areas(state);
}

bool automation_has_area_trigger(const Json& automation) {
  if (!automation.is_object() || member_is_false(automation, "enabled")) return false;
  const Json& trigger = member_or_null(automation, "trigger");
  return trigger.is_object() &&
         (member_equals_text(trigger, "type", "area.entered") || member_equals_text(trigger, "type", "area.exited"));
}

}  // namespace vornakel::domain
