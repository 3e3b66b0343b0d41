/*
 * Carries one edited entity of the document over to the live records under `runtime_objects`. The
 * entry point hands handouts to their own sharing update and turns an object or scene preset edit
 * into calls of sync_object, one per object concerned. sync_object lists what differs between the
 * before and after values and writes it through apply_record into the live record and into the
 * copies kept by scene states. It reads the object's stored form and scene overrides from
 * `document`, so the document must already hold the edit.
 */
#include "domain/editing/runtime_sync.hpp"

#include <set>
#include <string>
#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

struct ChangeRecord {
  std::string key;        // a tracked key, or "components"
  std::string component;  // for "components"
};

void remove_animations_of(Json& state, std::string_view id) {
  erase_entries_for_write(state, "animations",
                          [&](const Json& animation) { return member_equals_text(animation, "target_object_id", id); });
}

// Union of the member names of both sides, sorted and without duplicates; a side that is no object
// adds none. {light} and {light, mesh} give light and mesh, so added and dropped components are
// compared too.
std::set<std::string> keys_of(const Json& a, const Json& b) {
  std::set<std::string> keys;
  for (const Json* side : {&a, &b})
    if (side->is_object())
      for (const auto& [key, value] : side->items()) (void)value, keys.insert(key);
  return keys;
}

// Writes one change into a record, which first becomes an object if it is not one. A component set
// is built in layers: the base, the record's own components, then the edited one. With base {mesh:
// 1, light: 2}, a record holding {light: 5} and light edited to 3, the entry ends as {mesh: 1,
// light: 3}.
void apply_record(Json& entry, const ChangeRecord& record, const Json& value, const Json& base_components) {
  if (!entry.is_object()) entry = Json::object();
  if (record.key != "components") {
    entry[record.key] = value;
    return;
  }
  Json components = base_components;
  const Json& current = member_or_null(entry, "components");
  if (current.is_object())
    for (const auto& [name, component] : current.items()) components[name] = component;
  components[record.component] = value;
  entry["components"] = std::move(components);
}

void sync_object(Json& state, const std::string& id, const Json& before, const Json& after) {
  const Json& stored = member_or_null(member_or_null(member_or_null(state, "document"), "objects"), id);
  entry_for_write(state, "runtime_objects", id);
  Json& runtime = state["runtime_objects"];
  if (stored.is_null()) {
    runtime.erase(id);
    remove_animations_of(state, id);
    return;
  }
  std::vector<ChangeRecord> records;
  for (const char* key : {"transform", "parent_id", "visible", "scene_id"})
    if (!support::json_equal(member_or_null(before, key), member_or_null(after, key))) records.push_back({key, {}});
  const Json& before_components = member_or_null(before, "components");
  const Json& after_components = member_or_null(after, "components");
  for (const std::string& name : keys_of(before_components, after_components)) {
    // A missing member reads as null, so json_equal cannot tell it from an explicit null. For a
    // description the two count as different, hence the extra test for presence.
    const bool differs =
        !support::json_equal(member_or_null(before_components, name), member_or_null(after_components, name)) ||
        (name == "description" && (before_components.is_object() && before_components.contains(name)) !=
                                      (after_components.is_object() && after_components.contains(name)));
    if (differs) records.push_back({"components", name});
  }
  if (records.empty()) return;

  Json base_components = member_or_null(stored, "components");
  if (!base_components.is_object()) base_components = Json::object();
  // The override of the object's own scene lies over the stored components, name by name, so the
  // base matches what that scene shows.
  if (const std::string* scene = string_member(stored, "scene_id")) {
    const Json& override_components = member_or_null(
        member_or_null(member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene),
                       "object_overrides"),
        id);
    const Json& components = member_or_null(override_components, "components");
    if (components.is_object())
      for (const auto& [name, component] : components.items()) base_components[name] = component;
  }

  bool stops_motion = false;
  for (const ChangeRecord& record : records) {
    Json value;
    if (record.key != "components") {
      value = member_or_null(after, record.key);
      // A null here means the edited side no longer sets the key, as when a scene override is
      // dropped; the object's stored value takes its place.
      if (value.is_null()) value = member_or_null(stored, record.key);
    } else {
      value = member_or_null(after_components, record.component);
      // A description that is present but null is written as null instead of falling back to the
      // stored text.
      const bool explicit_description =
          record.component == "description" && after_components.is_object() && after_components.contains("description");
      if (value.is_null() && !explicit_description)
        value = member_or_null(member_or_null(stored, "components"), record.component);
    }
    apply_record(runtime[id], record, value, base_components);
    Json* scene_states = support::json_member(state, "scene_states");
    if (scene_states != nullptr && scene_states->is_object())
      for (auto& [scene_id, scene_state] : scene_states->items()) {
        (void)scene_id;
        Json* scene_runtime = support::json_member(scene_state, "runtime_objects");
        Json* entry = scene_runtime != nullptr ? support::json_member(*scene_runtime, id) : nullptr;
        // Scene states that hold no record of this object are passed over, not given one.
        if (entry == nullptr || entry->is_null()) continue;
        existing_entry_for_write(state, "scene_states", scene_id);
        apply_record(*entry, record, value, base_components);
      }
    // Changes of `visible` or `scene_id` alone leave animations and motion running.
    if (record.key == "components" || record.key == "transform" || record.key == "parent_id") stops_motion = true;
  }
  if (stops_motion) {
    remove_animations_of(state, id);
    stop_object_subtree_motion(state, id);
  }
}

}  // namespace

void sync_runtime_after_edit(Json& state, std::string_view collection, std::string_view id, const Json& before,
                             const Json& after) {
  // An edit never changes who sees a handout in the running session; a draft has no handouts map
  // and is left alone there.
  if (collection == "handouts") {
    update_handout_acl_after_edit(state, id, after);
    return;
  }
  if (collection != "objects" && collection != "scene_presets") return;
  if (!member_or_null(state, "runtime_objects").is_object()) return;
  if (collection == "objects") {
    sync_object(state, std::string(id), before, after);
    return;
  }
  const Json& before_overrides = member_or_null(before, "object_overrides");
  const Json& after_overrides = member_or_null(after, "object_overrides");
  const std::vector<std::string> overridden = object_override_keys(before, after);
  // The set drops repeated ids, so an object is synced once per edit, with its own override entry
  // as before and after.
  for (const std::string& object_id : std::set<std::string>(overridden.begin(), overridden.end()))
    sync_object(state, object_id, member_or_null(before_overrides, object_id), member_or_null(after_overrides, object_id));
}

}  // namespace vornakel::domain
