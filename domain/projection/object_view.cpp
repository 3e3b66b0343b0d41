// Objects and scenes of the view.
#include <variant>

#include "domain/world/session_objects.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/materials/material_textures.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/projection/view_steps.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/item_selections.hpp"
#include "domain/objects/object_tree.hpp"
#include "runtime_core/hierarchy/object_hierarchy.hpp"

namespace vornakel::domain {

namespace {

constexpr const char* server_only_keys[] = {"source", "lua",   "scripts", "actions",
                                            "secret", "audience", "owner", "item_drop_origin"};
constexpr const char* server_only_component_keys[] = {"lua", "automation", "script", "private", "secret"};

// Calls `visit(id, object)` for the document's objects and the spawned ones in id order, a
// spawned object in place of a document object of the same id, without copying either.
template <class Visit>
void for_each_merged_object(const Json& state, Visit visit) {
  const Json& document_objects = member_or_null(member_or_null(state, "document"), "objects");
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json& none = Json::object();
  const Json& first = document_objects.is_object() ? document_objects : none;
  const Json& second = spawned.is_object() ? spawned : none;
  auto a = first.begin();
  auto b = second.begin();
  while (a != first.end() || b != second.end()) {
    if (b == second.end() || (a != first.end() && a.key() < b.key())) {
      visit(a.key(), a.value());
      ++a;
    } else {
      if (a != first.end() && a.key() == b.key()) ++a;
      visit(b.key(), b.value());
      ++b;
    }
  }
}

// An object is shown to the audience its visibility component names.
bool object_visible(const ViewerContext& viewer, const std::string& id, const Json& stored) {
  const Json& audience = member_or_null(member_or_null(member_or_null(stored, "components"), "visibility"), "audience");
  return audience_and_access_admit(viewer.state, "object", id, audience, member_or_null(stored, "owner"),
                                   viewer.viewer);
}

bool handout_panel_visible(const ViewerContext& viewer, const std::string& handout_id) {
  const Json& handout = member_or_null(member_or_null(viewer.state, "handouts"), handout_id);
  return !handout.is_null() && resource_visible_to_participant(viewer.state, "handout", handout_id, handout, viewer.viewer);
}

void strip_for_client(const ViewerContext& viewer, Json& object) {
  for (const char* key : server_only_keys) object.erase(key);
  Json* components = support::json_member(object, "components");
  if (components == nullptr || !components->is_object()) return;
  if (Json* model = support::json_member(*components, "model"); model != nullptr && model->is_object())
    model->erase("lod_levels");
  for (const char* key : server_only_component_keys) components->erase(key);
  if (Json* panel = support::json_member(*components, "panel"); panel != nullptr && panel->is_object())
    if (const std::string* handout_id = string_member(*panel, "handout_id"))
      if (!handout_panel_visible(viewer, *handout_id)) *panel = Json{{"redacted", true}};
}

Json scene_managed_fields(const Json& state, const std::string& id, const Json& stored) {
  Json fields = Json::array();
  const std::string* scene = string_member(stored, "scene_id");
  const Json& preset =
      member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene ? *scene : std::string());
  const Json& override_entry = member_or_null(member_or_null(preset, "object_overrides"), id);
  if (!override_entry.is_object()) return fields;
  if (!member_or_null(override_entry, "transform").is_null()) fields.push_back("transform");
  if (const Json& components = member_or_null(override_entry, "components"); components.is_object())
    for (const auto& [key, value] : components.items()) fields.push_back("components." + key);
  return fields;
}

bool renders(const Json& object) {
  return !member_is_false(object, "visible") &&
         !member_is_false(member_or_null(member_or_null(object, "components"), "visibility"), "render_enabled");
}

void attach_levels_of_detail(const Json& state, Json& objects) {
  const Json& sets = member_or_null(member_or_null(state, "document"), "model_lod_sets");
  if (!sets.is_object() || sets.empty()) return;
  auto order = runtime_core::check_object_hierarchy_cycles(objects);
  if (!order) return;
  ObjectIdSet hidden;
  for (const std::string& id : *order) {
    Json* object = support::json_member(objects, id);
    if (object == nullptr) continue;
    const std::string* parent = string_member(*object, "parent_id");
    if (!renders(*object) || (parent != nullptr && hidden.contains(*parent))) {
      hidden.insert(id);
      continue;
    }
    Json* components = support::json_member(*object, "components");
    Json* model = components != nullptr && components->is_object() ? support::json_member(*components, "model") : nullptr;
    if (model == nullptr || !model->is_object()) continue;
    if (const std::string* asset = string_member(*model, "asset_id"))
      if (const Json* table = support::json_member(sets, *asset)) (*model)["lod_levels"] = *table;
  }
}

}  // namespace

ObjectIdSet project_objects_view(const ViewerContext& viewer, Json& view) {
  const Json& state = viewer.state;
  const Json& runtime = member_or_null(state, "runtime_objects");
  const Json& revisions = member_or_null(state, "entity_revisions");
  Json objects = Json::object();
  Json& entity_revisions = view["entity_revisions"];
  Json gm_items = Json::object();
  ScenePresence presence(state, viewer.scene);
  for_each_merged_object(state, [&](const std::string& id, const Json& stored) {
    if (viewer.gm)
      if (auto summary = item_summary_entry(state, id, stored)) gm_items[id] = protocol::codec::write_value(*summary);
    if (!stored.is_object()) return;
    if (!object_visible(viewer, id, stored)) return;
    if (!presence.present(id)) return;
    const Json& overrides = member_or_null(runtime, id);
    const bool overridden = overrides.is_object() && support::json_member(overrides, "deleted") != nullptr;
    if (member_is_true(overridden ? overrides : stored, "deleted")) return;
    Json object = stored;
    if (overrides.is_object())
      for (const auto& [key, value] : overrides.items()) object[key] = value;
    strip_for_client(viewer, object);
    if (viewer.gm) object["scene_managed_fields"] = scene_managed_fields(state, id, stored);
    entity_revisions["object:" + id] = read_counter(member_or_null(revisions, "object:" + id));
    objects.emplace(id, std::move(object));
  });
  ObjectIdSet listed;
  for (const auto& [id, object] : objects.items()) listed.emplace_hint(listed.end(), id);
  const Json& root = member_or_null(view, "root_object_id");
  for (auto& [id, object] : objects.items())
    if (const std::string* parent = string_member(object, "parent_id"); parent != nullptr && !listed.contains(*parent))
      object["parent_id"] = root;
  attach_levels_of_detail(state, objects);
  view["objects"] = std::move(objects);
  // No summary, no key: a game master's view of a session without items has no "gm_items".
  if (viewer.gm && !gm_items.empty()) view["gm_items"] = std::move(gm_items);
  return listed;
}

void project_initial_scene_view(const ViewerContext& viewer, Json& view) {
  const Json& document = member_or_null(viewer.state, "document");
  Json initial = nullptr;
  if (const std::optional<std::string> first = first_scene_id_by_order(document))
    if (resource_visible_to_participant(viewer.state, "scene", *first,
                                        member_or_null(member_or_null(document, "scene_presets"), *first), viewer.viewer))
      initial = *first;
  view["initial_scene_id"] = std::move(initial);
  view["entity_revisions"]["document:initial_scene_id"] =
      read_counter(member_or_null(member_or_null(viewer.state, "entity_revisions"), "document:initial_scene_id"));
}

namespace {

Json client_environment(const ViewerContext& viewer, const std::string& scene_id, const Json& stored) {
  Json environment = Json::object();
  if ((viewer.scene && *viewer.scene == scene_id) || viewer.source_editor) {
    const PanoramaCheck check = check_panorama_background(stored, viewer.state);
    if (const auto* asset = std::get_if<PanoramaAsset>(&check)) {
      environment["panorama_asset_id"] = asset->asset_id;
      for (const char* key : {"panorama_rotation_deg", "panorama_intensity"})
        if (const Json* value = support::json_member(stored, key)) environment[key] = *value;
    }
  }
  for (const char* key : {"ambient_intensity", "sun_intensity", "fog_density"})
    if (const Json* value = support::json_member(stored, key); value != nullptr && value->is_number())
      environment[key] = *value;
  for (const char* key : {"ambient_color", "ground_color", "background", "fog_color"})
    if (const Json* value = support::json_member(stored, key); value != nullptr && is_hex_colour(*value))
      environment[key] = *value;
  return environment;
}

}  // namespace

void project_scenes_view(const ViewerContext& viewer, Json& view) {
  const Json& presets = member_or_null(member_or_null(viewer.state, "document"), "scene_presets");
  Json scenes = Json::object();
  if (!presets.is_object()) return;
  const Json& objects = member_or_null(view, "objects");
  const std::vector<std::string> spawns = viewer.gm ? spawn_object_ids(viewer.state) : std::vector<std::string>{};
  for (const auto& [id, preset] : presets.items()) {
    if (!resource_visible_to_participant(viewer.state, "scene", id, preset, viewer.viewer)) continue;
    Json entry{{"id", id},
               {"title", member_or_null(preset, "title")},
               {"thumbnail_asset_id", member_or_null(preset, "thumbnail_asset_id")},
               {"order", member_or_null(preset, "order")}};
    if (viewer.gm)
      view["scene_spawn_points"][id] =
          collect_projection_entries_by_audience(viewer.state, viewer.viewer, scene_spawn_points(viewer.state, id, spawns));
    if (const Json& environment = member_or_null(preset, "environment"); environment.is_object())
      entry["environment"] = client_environment(viewer, id, environment);
    if (const std::string* spawn = string_member(preset, "spawn_object_id"))
      if (member_equals_text(member_or_null(objects, *spawn), "kind", "spawn")) entry["spawn_object_id"] = *spawn;
    scenes[id] = std::move(entry);
  }
  view["scene_presets"] = std::move(scenes);
}

}  // namespace vornakel::domain
