/*
 * Cuts one scene out of a world document into a smaller document of its own, bundled with the data
 * needed to reconnect it later. The ids to save are chosen first, as a closure over references;
 * their entries are then copied, and automations that still reach out of the selection are
 * replaced by disabled copies while their originals go into the bundle. Asset references and
 * capability names are worked out from that result, so those steps must follow the disabling. The
 * input is only read; it and the output must both pass validation, and the first failure ends the
 * save.
 */
#include <set>
#include <string>

#include "domain/world/scene_library.hpp"
#include "domain/world/scene_library_walks.hpp"
#include "domain/world/library_selections.hpp"
#include "domain/session/session_state.hpp"
#include "validation/capabilities.hpp"
#include "validation/model_lod/model_lod_sets.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string;
using support::json_string_member;

// Lives as long as the program, so references to it can be handed out where an entry or a map is
// missing.
const Json null_value;

// The result refers into the document, or to `null_value` when the collection or the id is
// missing, so callers can read members without a null check but must keep the document alive.
const Json& entry_of(const Json& document, std::string_view collection, const std::string& id) {
  const Json* entries = json_member(document, collection);
  const Json* entry = entries ? json_member(*entries, id) : nullptr;
  return entry ? *entry : null_value;
}

// The literals of a Lua entry's source that name known entities.
void add_known_lua_literals(const Json& script, const EntityIndex& index, std::set<std::string>& out) {
  // A script without a string source is scanned as empty text and adds nothing.
  const std::string* source = json_string_member(script, "source");
  for (const std::string& literal : collect_lua_string_literals(source ? std::string_view(*source) : std::string_view()))
    if (index.contains(literal)) out.insert(literal);
}

// A string scene_id naming another scene.
bool belongs_to_other_scene(const Json& entity, std::string_view scene_id) {
  // An entity without a string scene_id gives false: it is tied to no scene, so any scene may
  // claim it.
  const std::string* scene = json_string_member(entity, "scene_id");
  return scene && *scene != scene_id;
}

// Called on the output after outside automations are disabled, so the names reflect what the saved
// copy requires rather than the full document.
Json capability_array(const Json& document) {
  Json names = Json::array();
  for (const std::string& name : validation::collect_required_capabilities(document)) names.push_back(name);
  return names;
}

// The saved scene's own entries: its objects, the scene, and the automations that belong to it
// or serve it, closed over their references (objects and scenes reached by reference stay
// outside).
IdSet select_saved_entries(const Json& document, std::string_view scene_id, const EntityIndex& index,
                           const std::string& root_id, const Json& automation_map) {
  IdSet saved = collect_scene_object_id_set(document, scene_id);
  saved.insert(std::string(scene_id));
  if (automation_map.is_object())
    for (const auto& [id, automation] : automation_map.items()) {
      // A string scene_id settles the matter alone: an automation of another scene is not picked
      // here even if it names this scene's objects.
      if (const std::string* own = json_string_member(automation, "scene_id")) {
        if (*own == scene_id) saved.insert(id);
        continue;
      }
      // An automation without a scene is taken when it names something already saved. The root
      // does not count: naming an object of this scene selects the automation, naming just the
      // root does not.
      for (const std::string& ref : known_id_references(automation, index))
        if (ref != root_id && saved.contains(ref)) {
          saved.insert(id);
          break;
        }
    }

  // Repeats until a round adds nothing, since each new entry can bring references and events of
  // its own. Example: a saved automation's action has type "custom.open", so an automation
  // triggered by "custom.open" joins, and the next round adds the script that one names. It ends
  // because the set only grows and the document's ids are finite.
  while (true) {
    const std::size_t size_before = saved.size();
    // New ids gather in `found` so that `saved` is not changed while it is being iterated.
    std::set<std::string> found, emitted;
    bool dynamic = false;
    for (const std::string& id : saved) {
      const std::string& collection = index.at(id);
      const Json& entry = entry_of(document, collection, id);
      collect_known_id_references(entry, index, false, found);
      if (collection == "lua_scripts") add_known_lua_literals(entry, index, found);
      if (collection == "automations") {
        if (const Json* actions = json_member(entry, "actions")) collect_custom_event_types(*actions, emitted);
        // A script that may emit events can build the event type at run time, so the types it
        // raises cannot be listed; every custom trigger then has to count as a possible target.
        if (json_string_member(entry, "script_id") && automation_may_emit_events(entry)) dynamic = true;
      }
    }
    if (automation_map.is_object())
      for (const auto& [id, automation] : automation_map.items()) {
        // Raising an event does not pull in another scene's automation; a direct id reference
        // still can.
        if (belongs_to_other_scene(automation, scene_id)) continue;
        const Json* trigger = json_member(automation, "trigger");
        const std::string* type = trigger ? json_string_member(*trigger, "type") : nullptr;
        if (!type) continue;
        if (emitted.contains(*type) || (dynamic && type->size() >= 7 && type->starts_with("custom."))) found.insert(id);
      }
    for (const std::string& id : found) {
      const std::string& collection = index.at(id);
      // Objects and scenes are left out here, otherwise one reference could drag a whole other
      // scene into the save.
      if (collection != "objects" && collection != "scene_presets") saved.insert(id);
    }
    if (saved.size() == size_before) return saved;
  }
}

// The saved document: the selected entries, the root as a plain group, the scene's objects in
// the scene.
Json copy_saved_entries(const Json& document, std::string_view scene_id, const EntityIndex& index,
                        const std::string& root_id, const IdSet& saved) {
  const std::string scene(scene_id);
  // Starts with all collections present, so the loop only has to fill them in.
  Json output = empty_saved_document(root_id, scene_id);
  for (const std::string& id : saved) {
    const std::string& collection = index.at(id);
    output[collection][id] = entry_of(document, collection, id);
  }
  // Written after the loop, so it replaces a copied root if the selection held one. Only the
  // transform survives from the original, as null when there is none.
  const Json& root_object = entry_of(document, "objects", root_id);
  const Json* root_transform = json_member(root_object, "transform");
  output["objects"][root_id] = Json{{"id", root_id},      {"name", "シーン"}, {"kind", "group"},
                                    {"parent_id", nullptr}, {"order", 0},       {"transform", root_transform ? *root_transform : Json()}};

  Json& saved_preset = output["scene_presets"][scene];
  // This member is dropped from the copy only; the source document keeps it.
  saved_preset.erase("__scene_object_ids");
  // Overrides keyed by objects outside the selection would name entries the saved document does
  // not have.
  Json& overrides = saved_preset["object_overrides"];
  if (overrides.is_object()) retain_keys_in_set(overrides, saved);

  for (auto& [id, object] : output["objects"].items())
    if (id != root_id && object.is_object()) object["scene_id"] = scene;
  return output;
}

// Saved automations that still reach outside, or may raise events from Lua: their sources,
// the warnings, and the outside scenes and objects they name.
struct OutsideReach {
  Json sources = Json::object();
  Json warnings = Json::array();
  std::set<std::string> scene_ids, object_ids;
};

// Such automations are kept disabled in the output.
OutsideReach disable_outside_automations(const Json& document, std::string_view scene_id, const EntityIndex& index,
                                         const Json& automation_map, const IdSet& saved, Json& output) {
  OutsideReach reach;
  if (!automation_map.is_object()) return reach;
  for (const auto& [id, automation] : automation_map.items()) {
    if (!saved.contains(id)) continue;
    // Ids can also hide in the text of the scripts an automation names, so their literals are
    // added. The loop runs over a separate set of script ids, which makes inserting into `refs`
    // sound.
    std::set<std::string> refs = known_id_references(automation, index);
    for (const std::string& ref : select_lua_script_ids(IdSet(refs.begin(), refs.end()), index))
      add_known_lua_literals(entry_of(document, "lua_scripts", ref), index, refs);
    bool outside = false;
    // The closure has already saved every other kind of entry referenced here, so what is missing
    // can only be scenes and objects.
    for (const std::string& ref : collect_keys_missing_from_map(IdSet(refs.begin(), refs.end()), saved)) {
      outside = true;
      const std::string& collection = index.at(ref);
      if (collection == "scene_presets") reach.scene_ids.insert(ref);
      if (collection == "objects") reach.object_ids.insert(ref);
    }
    const bool dynamic = automation_raises_dynamic_lua_events(automation, index);
    if (!outside && !dynamic) continue;
    // The original is kept before the output's copy is overwritten, because the disabled form
    // loses its trigger, condition, script and actions.
    reach.sources[id] = automation;
    output["automations"][id] = disabled_library_automation(automation, scene_id);
    const std::string title = entity_display_name(automation, id);
    // One warning per automation: if it is both dynamic and outside-bound, the dynamic one is
    // given, while its outside ids are still recorded in `reach`.
    reach.warnings.push_back(
        dynamic ? scene_library_warning(
                      "dynamic_lua_event",
                      "「" + title + "」はLuaから動的なイベントを発行できるため、発火先を確認するまで無効にします。", id)
                : scene_library_warning(
                      "external_dependency",
                      "「" + title + "」には他のシーン・物体またはセッション変数への依存があります。接続先を確認するまで無効にします。",
                      id));
  }
  return reach;
}

// The document's references of the assets that the output or the kept sources use.
void copy_asset_refs(const Json& document, const Json& sources, Json& output) {
  std::set<std::string> asset_ids;
  collect_asset_ids_in_tree(output, asset_ids);
  // Disabled copies have lost their actions, so assets used only there are found through the kept
  // originals.
  collect_asset_ids_in_tree(sources, asset_ids);
  if (const Json* refs = json_member(document, "asset_refs"); refs && refs->is_object())
    for (const std::string& id : asset_ids) {
      const Json* listed = json_member(*refs, id);
      if (!listed) continue;
      // Just these three members are carried over, and one the source lacks is left absent. An
      // asset the document does not list gets no entry.
      Json entry = Json::object();
      for (std::string_view key : {"content_hash", "kind", "size"})
        if (const Json* value = json_member(*listed, key)) entry[std::string(key)] = *value;
      output["asset_refs"][id] = entry;
    }
}

}  // namespace

DomainResult<Json> save_scene_to_library(const Json& document, std::string_view scene_id) {
  TRY(validate_document_with_lua(document));
  const Json* presets = json_member(document, "scene_presets");
  const Json* preset = presets ? json_member(*presets, scene_id) : nullptr;
  if (!preset || !preset->is_object()) return std::unexpected(domain_error("FORBIDDEN", "保存するシーンがありません"));
  // Fails on an id used in two collections; the later steps look up a collection by id alone and
  // need that answer to be unique.
  const EntityIndex index = TRY(collect_document_entity_ids(document));
  const std::string root_id = *TRY(require_string_field(document, "root_object_id"));
  const Json* automations = json_member(document, "automations");
  const Json& automation_map = automations && automations->is_object() ? *automations : null_value;

  const IdSet saved = select_saved_entries(document, scene_id, index, root_id, automation_map);
  Json output = copy_saved_entries(document, scene_id, index, root_id, saved);
  // Must come after the copy, since it overwrites entries there, and before the steps below, which
  // read the output as it then stands.
  OutsideReach reach = disable_outside_automations(document, scene_id, index, automation_map, saved, output);
  validation::retain_referenced_model_lod_sets(document, output);
  copy_asset_refs(document, reach.sources, output);
  output["feature_declarations"] = capability_array(output);
  // Runs last, on exactly the document that is returned; the kept automation sources are not part
  // of it.
  TRY(validate_document_with_lua(output));

  Json external_objects = Json::array();
  for (const std::string& id : reach.object_ids) external_objects.push_back(id);
  return Json{{"schema_version", "1.0.0"},
              {"scene_id", std::string(scene_id)},
              {"document", std::move(output)},
              {"automation_sources", std::move(reach.sources)},
              {"external_scenes", Json(collect_scene_preset_titles(IdSet(reach.scene_ids.begin(), reach.scene_ids.end()), document))},
              {"external_object_ids", std::move(external_objects)},
              {"warnings", std::move(reach.warnings)}};
}

}  // namespace vornakel::domain
