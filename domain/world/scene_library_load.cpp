/*
 * Turns a saved scene and a target document into a list of edit operations, the merged document,
 * an id map and warnings. The load runs in a fixed order: check the inputs, plan the ids, build a
 * renamed copy, place it below the target root, merge it, then try out its automations and add
 * asset references. Two values travel side by side: the copy, from which the operations are made,
 * and the merged document, which is validated. An entry changed after the merge must therefore
 * change in both. The inputs stay untouched, and the first failed check ends the load without a
 * partial result.
 */
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "domain/world/scene_library.hpp"
#include "domain/world/scene_library_walks.hpp"
#include "domain/session/counters.hpp"
#include "domain/world/library_selections.hpp"
#include "domain/session/session_state.hpp"
#include "validation/capabilities.hpp"
#include "validation/model_lod/model_lod_sets.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string;
using support::json_string_member;

// Stands in for an absent document or list. It lives at namespace scope, so a SavedScene may refer
// to it after the check has returned.
const Json null_value;

// World editing ids carry the hyphenated form of the UUID.
DomainError forbidden(std::string_view message) { return domain_error("FORBIDDEN", message); }

bool is_id_path(const Json& object) {
  const std::string* path = json_string_member(object, "path");
  // The size tests ask for something before the suffix: "_scene_id" is an id path, a bare "_id" is
  // not.
  return path && ((path->size() > 2 && path->ends_with("_id")) || (path->size() > 3 && path->ends_with("_ids")));
}

void set_feature_declarations(Json& document) {
  // The list is computed from the document's present contents, so it has to be renewed after the
  // document changes and before it is validated.
  document["feature_declarations"] = validation::feature_declaration_list(validation::collect_required_capabilities(document));
}

// The inverse of one component of the root transform, or nullopt when it already is the default.
std::optional<Json> inverse_component(const Json* values, std::size_t size, const std::vector<double>& fallback,
                                      std::string_view component) {
  // The fallback stays in force when the array is missing or has the wrong length. One element
  // that is no number discards the whole component, so [2, "x", 3] is never used half read.
  std::vector<double> v = fallback;
  if (values && values->is_array() && values->size() == size) {
    for (std::size_t i = 0; i < size; ++i) {
      const auto number = support::json_number((*values)[i]);
      if (!number) {
        v = fallback;
        break;
      }
      v[i] = *number;
    }
  }
  const Json checked(v);
  // Scale is undone by reciprocals, rotation and position by negation: scale [2, 2, 4] gives [0.5,
  // 0.5, 0.25], position [1, 0, -3] gives [-1, 0, 3].
  std::vector<double> inverse = component == "scale" ? reciprocal_numbers(checked) : negated_numbers(checked);
  // For a unit quaternion the conjugate is the inverse: [0, 0.6, 0, 0.8] becomes [0, -0.6, 0,
  // 0.8]. Negating w as well would give back the same rotation, not its inverse.
  if (component == "rotation") inverse[3] = v[3];  // the conjugate keeps w
  bool is_default = true;
  for (std::size_t i = 0; i < size; ++i)
    if (!(inverse[i] == fallback[i])) is_default = false;  // -0 equals 0; NaN never does
  // With nothing to cancel, the caller creates no group for this component.
  if (is_default) return std::nullopt;
  return numbers_to_json_array(inverse);
}

std::string loader_title(const Json& automation, const std::string& id) { return entity_display_name(automation, id); }

// What the checks found in the saved scene.
struct SavedScene {
  // Refers into the caller's saved value, or to null_value, so this struct must not outlive that
  // value. The same holds for the automation_sources pointer, which is null when the saved scene
  // has none.
  const Json& document;
  std::string scene_id;
  IdSet external_scene_ids;
  const Json* automation_sources;
};

// The fresh ids: every saved id, the saved scene's own among them, and the bound scenes.
struct LoadPlan {
  // Not always one to one: several external scenes may be bound to the same scene of the target.
  RenameMap id_map;
  std::string new_scene_id;
};

// Both documents hold up, the saved scene is one preset, and every binding names an external
// scene of the saved one and a scene of the target.
DomainResult<SavedScene> check_library_load(const Json& saved, const Json& target, const Json& scene_bindings) {
  TRY(validate_document_with_lua(target));
  const Json* saved_document_ptr = json_member(saved, "document");
  const Json& saved_document = saved_document_ptr ? *saved_document_ptr : null_value;
  // A missing document is validated as null rather than skipped.
  TRY(validate_document_with_lua(saved_document));
  const std::string scene_id = *TRY(require_string_field(saved, "scene_id"));
  const Json* saved_presets = json_member(saved_document, "scene_presets");
  // Exactly one preset, stored under scene_id, is a condition for later steps: plan_library_ids
  // looks that id up with at(), and place_copy_below_root sets the order on that preset.
  if (!saved_presets || !saved_presets->is_object() || saved_presets->size() != 1 || !json_member(*saved_presets, scene_id))
    return std::unexpected(forbidden("保存したシーンの構成が不正です"));
  if (!scene_bindings.is_null() && !scene_bindings.is_object())
    return std::unexpected(forbidden("シーンの接続先はIDの辞書で指定してください"));
  const Json* external = json_member(saved, "external_scenes");
  IdSet external_scene_ids = collect_entry_id_set(external != nullptr ? *external : null_value);
  const Json* target_presets = json_member(target, "scene_presets");
  if (scene_bindings.is_object())
    for (const auto& [key, value] : scene_bindings.items()) {
      const std::string* bound = json_string(value);
      const Json* preset = bound && target_presets ? json_member(*target_presets, *bound) : nullptr;
      // From here on every binding value is known to be a string, which plan_library_ids relies on
      // when it takes the value by reference without a test.
      if (!external_scene_ids.contains(key) || !preset || !preset->is_object())
        return std::unexpected(forbidden("接続先のシーンがありません"));
    }
  return SavedScene{saved_document, scene_id, std::move(external_scene_ids), json_member(saved, "automation_sources")};
}

// Every saved id, nested ones included, gets a fresh id; a bound external scene becomes the
// target's scene.
LoadPlan plan_library_ids(const SavedScene& saved, const Json& scene_bindings, support::RandomSource& random) {
  std::set<std::string> saved_ids;
  IdSet entry_keys;
  for (std::string_view collection : entity_collections)
    if (const Json* entries = json_member(saved.document, collection); entries && entries->is_object()) {
      // Ids come from two places, the id strings inside the entries and the entries' own keys.
      // Both end up in one set, so an id found in both still gets a single new id.
      collect_id_strings(*entries, saved_ids);
      // copy_saved_scene looks every entry key up with at(), which throws for an unknown key.
      // Taking the keys directly covers entries whose contents do not repeat their id.
      collect_scene_library_entries(*entries, entry_keys);
    }
  // The automation sources lie outside the saved document, so ids that occur only there need a
  // pass of their own.
  if (saved.automation_sources) collect_id_strings(*saved.automation_sources, saved_ids);
  entry_keys.insert(saved_ids.begin(), saved_ids.end());
  LoadPlan plan;
  for (auto& [id, renamed] : entity_id_renames(std::move(entry_keys), random))
    plan.id_map.emplace(id, std::move(renamed));
  plan.new_scene_id = plan.id_map.at(saved.scene_id);
  // Comes after the fresh ids because the assignment replaces whatever id the key already has.
  // Were the bindings entered first, emplace would keep them, but the check in the loop above
  // would then depend on that order.
  if (scene_bindings.is_object())
    for (const auto& [key, value] : scene_bindings.items()) plan.id_map[key] = value.get_ref<const std::string&>();
  return plan;
}

// The saved document with its automations' sources back in place, custom events and session
// keys of its own, and every entry under its new id.
DomainResult<Json> copy_saved_scene(const SavedScene& saved, const LoadPlan& plan, support::RandomSource& random) {
  Json copy = saved.document;
  if (const Json* lod = json_member(saved.document, "model_lod_sets"); lod && lod->is_object())
    validation::retain_referenced_model_lod_sets(saved.document, copy);
  // The sources go back before event types and session keys are collected, so names that occur
  // only in a source are renamed as well. A source without a matching automation object in the
  // document ends the load.
  if (saved.automation_sources && saved.automation_sources->is_object())
    for (const auto& [key, source] : saved.automation_sources->items()) {
      Json* automation = json_member(copy["automations"], key);
      if (!automation || !automation->is_object() || !source.is_object())
        return std::unexpected(forbidden("保存した仕掛けの構成が不正です"));
      *automation = source;
    }

  std::set<std::string> event_types;
  collect_custom_event_types(copy, event_types);
  if (const Json* scripts = json_member(copy, "lua_scripts"); scripts && scripts->is_object())
    for (const Json& script : *scripts) {
      const std::string* source = json_string_member(script, "source");
      // Lua code can name an event that no structured field mentions, so its literals are searched
      // too. The prefix test also meets the precondition of custom_event_renames.
      for (const std::string& literal : collect_lua_string_literals(source ? std::string_view(*source) : std::string_view()))
        if (literal.starts_with("custom.")) event_types.insert(literal);
    }
  // The table and the map are different types because their comparators differ, hence the element
  // by element conversion, here and for the session keys.
  const RenameTable event_renames = custom_event_renames(IdSet(event_types.begin(), event_types.end()), plan.new_scene_id);
  const RenameMap event_map(event_renames.begin(), event_renames.end());
  std::set<std::string> session_keys;
  collect_session_variable_keys(copy, session_keys);
  // Keys for which state_key_renames makes no entry are absent from the map and so keep their
  // names, which leaves them common to the copy and the target.
  const RenameTable key_renames = state_key_renames(IdSet(session_keys.begin(), session_keys.end()), random);
  const RenameMap key_map(key_renames.begin(), key_renames.end());
  rename_event_types_and_session_keys(copy, event_map, key_map);

  for (std::string_view collection_name : entity_collections) {
    const std::string collection(collection_name);
    // Entries are gathered in a new object because their keys change while the old object is being
    // iterated.
    Json renewed = Json::object();
    if (const Json* entries = json_member(copy, collection); entries && entries->is_object())
      for (const auto& [key, entry] : entries->items()) {
        Json renamed = entry;
        // An entry starts outside the id context, so its own field names are not taken for ids;
        // the context is switched on further down by keys that hold ids.
        rewrite_ids_through_map(renamed, plan.id_map, false);
        const std::string& new_key = plan.id_map.at(key);
        // Sets the id outright, so that key and id agree whatever the saved entry held.
        if (renamed.is_object()) renamed["id"] = new_key;
        renewed[new_key] = std::move(renamed);
      }
    // A collection that was missing or no object becomes an empty object here. The later steps
    // iterate the collections without testing them again.
    copy[collection] = std::move(renewed);
  }
  return copy;
}

// Places the copy's objects in its scene below the target root, through groups that cancel the
// root's transform, and orders its scene after the target's.
DomainResult<void> place_copy_below_root(Json& copy, const SavedScene& saved, const Json& target, const LoadPlan& plan,
                                         support::RandomSource& random) {
  const std::string saved_root = *TRY(require_string_field(saved.document, "root_object_id"));
  const std::string target_root = *TRY(require_string_field(target, "root_object_id"));
  auto new_root = plan.id_map.find(saved_root);
  // The saved root must have a new id and also be an object of the copy, since its parent is set
  // below.
  if (new_root == plan.id_map.end() || !copy["objects"].contains(new_root->second))
    return std::unexpected(domain_error("INVALID_COMMAND", "root_object_idが必要です"));
  Json& copy_objects = copy["objects"];
  for (auto& [id, object] : copy_objects.items())
    if (object.is_object()) object["scene_id"] = plan.new_scene_id;
  const Json* target_objects = json_member(target, "objects");
  const Json* root_object = target_objects ? json_member(*target_objects, target_root) : nullptr;
  const Json* root_transform = root_object ? json_member(*root_object, "transform") : nullptr;
  // Yields null when the target root, its transform or the component is missing; inverse_component
  // then treats it as the default and no group is made.
  auto member = [&](std::string_view key) { return root_transform ? json_member(*root_transform, key) : nullptr; };
  std::string parent = target_root;
  // The order matters. For a root that applies scale, then rotation, then position, the inverse
  // has the scale group outermost, next to the root, and the position group innermost. A single
  // group with all three inverses would in general not cancel the root.
  const std::vector<std::tuple<std::string_view, std::size_t, std::vector<double>>> components = {
      {"scale", 3, {1, 1, 1}}, {"rotation", 4, {0, 0, 0, 1}}, {"position", 3, {0, 0, 0}}};
  for (const auto& [component, size, fallback] : components) {
    auto inverse = inverse_component(member(component), size, fallback, component);
    // With a root at position [5, 0, 0] and otherwise default, only one group arises, at [-5, 0,
    // 0]. With a default root the copy hangs directly below it.
    if (!inverse) continue;
    const std::string frame_id = new_library_id("scene_frame", random);
    Json transform = default_transform_value();
    transform[std::string(component)] = std::move(*inverse);
    // The group joins the copy's objects, so it is merged and created like the others. Its id is
    // not in the id map, as no saved object corresponds to it.
    copy_objects[frame_id] = Json{{"id", frame_id},        {"name", "シーンの座標系"}, {"kind", "group"},
                                  {"parent_id", parent},   {"scene_id", plan.new_scene_id},  {"order", 0},
                                  {"transform", transform}};
    parent = frame_id;
  }
  // Only the copied root is moved; the other objects keep the renamed parents they already have.
  copy_objects[new_root->second]["parent_id"] = parent;
  // If the highest order in the target is 7, the new scene gets 8.
  copy["scene_presets"][plan.new_scene_id]["order"] = max_order_value({json_member(target, "scene_presets")}) + 1.0;
  return {};
}

// The target with the copy's entries added, and the LOD sets the target lacks (with the
// operations that add them).
Json merge_copy_into_target(Json& copy, const Json& target, Json& lod_operations) {
  Json merged = target;
  for (std::string_view collection_name : entity_collections) {
    const std::string collection(collection_name);
    Json& into = merged[collection];
    if (!into.is_object()) into = Json::object();
    // The keys are freshly generated ids, so the entries land beside those of the target instead
    // of replacing them.
    for (const auto& [key, entry] : copy[collection].items()) into[key] = entry;
  }
  if (const Json* lod = json_member(copy, "model_lod_sets"); lod && lod->is_object()) {
    Json& merged_lod = merged["model_lod_sets"];
    if (!merged_lod.is_object()) merged_lod = Json::object();
    for (const auto& [base, set] : lod->items()) {
      if (merged_lod.contains(base)) continue;  // an equal or a different set of the target stays
      // The set goes into the merged document and into an operation together, so that both results
      // describe the same addition.
      merged_lod[base] = set;
      lod_operations.push_back(Json{{"type", "document.set_model_lod"}, {"base_asset_id", base}, {"levels", set}});
    }
  }
  return merged;
}

// Automations go in disabled first, then one by one in working form where that holds up; the
// warnings say which stayed disabled and why.
DomainResult<Json> bind_copied_automations(Json& copy, Json& merged, const Json& saved, const SavedScene& scene,
                                           const LoadPlan& plan) {
  const std::string& new_scene_id = plan.new_scene_id;
  // Built after the merge, so it covers the copied scripts too. It stays valid through the loop
  // below, which changes the bodies of automations but not their keys.
  const EntityIndex index = TRY(collect_document_entity_ids(merged));
  std::vector<std::pair<std::string, Json>> automations;
  // The working forms are set aside in a list of their own, because the loop below writes to the
  // copy's automations.
  for (const auto& [key, automation] : copy["automations"].items()) automations.emplace_back(key, automation);
  // Starting with all copies disabled lets each trial below judge one automation: those not yet
  // tried cannot make the validation fail through their working form.
  for (const auto& [key, automation] : automations) merged["automations"][key] = disabled_library_automation(automation, new_scene_id);
  set_feature_declarations(merged);
  // The external ids are put in the form of an index, id to collection, because
  // known_id_references searches for the ids of an index.
  EntityIndex external_scenes, external_objects;
  for (const std::string& id : scene.external_scene_ids) external_scenes[id] = "scene_presets";
  if (const Json* ids = json_member(saved, "external_object_ids"))
    for (const auto& [id, collection] : object_reference_set(*ids)) external_objects[id] = collection;
  Json warnings = Json::array();
  for (auto& [key, automation] : automations) {
    const Json* trigger = json_member(automation, "trigger");
    const std::string* trigger_type = trigger ? json_string_member(*trigger, "type") : nullptr;
    // An automation that is not started by hand is limited to events of the new scene, so that the
    // copy does not react to the same event in another scene.
    if (!trigger_type || *trigger_type != "manual.triggered") {
      Json condition = {{"type", "event.match"}, {"path", "_scene_id"}, {"op", "eq"}, {"value", new_scene_id}};
      const Json* old = json_member(automation, "condition");
      // An existing condition is kept and joined with the new one under "all", so both must hold.
      // A null condition counts as absent.
      automation["condition"] = old && !old->is_null() ? Json{{"all", Json::array({condition, *old})}} : condition;
    }
    bool unbound = false;
    // Finding an external scene id is not enough to call it unbound. A scene bound to itself, "s1"
    // to "s1", keeps its id after the rewrite, and only the map shows that it was bound.
    for (const std::string& ref : known_id_references(automation, external_scenes))
      if (!plan.id_map.contains(ref)) unbound = true;
    const bool dynamic = automation_raises_dynamic_lua_events(automation, index);
    // Bindings exist for scenes alone, so any reference left to an external object keeps the
    // automation disabled.
    const bool external_object = !known_id_references(automation, external_objects).empty();
    bool external_in_lua = false;
    for (const std::string& script_id : lua_script_references(automation, index)) {
      const Json& script = merged["lua_scripts"][script_id];
      const std::string* source = json_string_member(script, "source");
      for (const std::string& literal : collect_lua_string_literals(source ? std::string_view(*source) : std::string_view()))
        if (external_objects.contains(literal)) external_in_lua = true;
    }
    // The working form is put into the merged document for the trial, and the declarations are
    // renewed before the validation sees it.
    merged["automations"][key] = automation;
    set_feature_declarations(merged);
    // Only success or failure is used. The validation error itself is dropped, and a failure leads
    // to a disabled automation and a warning, not to the end of the load.
    const bool valid = validation::validate_world_document(merged).has_value();
    if (!unbound && !dynamic && !external_object && !external_in_lua && valid) {
      // The merged document already holds the working form; the copy needs it too, because the
      // operations are made from the copy.
      copy["automations"][key] = automation;
      continue;
    }
    // Takes the trial back in both places. The disabled form is made from the automation with its
    // scene condition already added.
    const Json disabled = disabled_library_automation(automation, new_scene_id);
    copy["automations"][key] = disabled;
    merged["automations"][key] = disabled;
    const std::string title = loader_title(automation, key);
    // When several reasons apply, the dynamic event is the one reported. Unbound scenes, external
    // objects and a failed validation share the other warning.
    warnings.push_back(
        dynamic ? scene_library_warning(
                      "dynamic_lua_event",
                      "「" + title + "」はLuaから動的なイベントを発行できるため、自動移植では無効にしました。発火先を確認してください。", key)
                : scene_library_warning("unresolved_dependency",
                                        "「" + title + "」は接続先や外部依存を解決できないため無効にしました。", key));
  }
  return warnings;
}

// The saved asset references that the copy uses and the target lacks.
void bind_asset_refs(const Json& copy, Json& merged, const SavedScene& scene) {
  std::set<std::string> referenced_assets;
  collect_asset_ids_in_tree(copy, referenced_assets);
  // The saved sources are searched as well, so an asset used only by an automation that ended up
  // disabled is found whatever the disabled form still contains.
  if (scene.automation_sources) collect_asset_ids_in_tree(*scene.automation_sources, referenced_assets);
  if (const Json* refs = json_member(scene.document, "asset_refs"); refs && refs->is_object()) {
    Json& merged_refs = merged["asset_refs"];
    if (!merged_refs.is_object()) merged_refs = Json::object();
    for (const auto& [id, entry] : refs->items()) {
      if (!referenced_assets.contains(id)) continue;
      const Json* existing = json_member(merged_refs, id);
      // An entry that the target already has wins over the saved one; a null entry counts as
      // missing.
      if (!existing || existing->is_null()) merged_refs[id] = entry;
    }
  }
}

// Objects parents first, the smallest ready id first; then the other entries; then LOD sets.
DomainResult<Json> creation_operations(Json& copy, const Json& lod_operations) {
  Json& copy_objects = copy["objects"];
  Json operations = Json::array();
  std::set<std::string> remaining;
  for (const auto& [id, object] : copy_objects.items()) remaining.insert(id);
  while (!remaining.empty()) {
    auto ready = remaining.end();
    for (auto it = remaining.begin(); it != remaining.end(); ++it) {
      const std::string* parent_id = json_string_member(copy_objects[*it], "parent_id");
      // A parent outside the remaining set is either already created or not part of the copy, like
      // the target root. With a below b and b below the target root, a is passed over, b is
      // created, and the next round takes a.
      if (!parent_id || !remaining.contains(*parent_id)) {
        ready = it;
        break;
      }
    }
    // If no object is ready, each remaining one has a parent that also remains, which in a finite
    // set means a cycle.
    if (ready == remaining.end()) return std::unexpected(domain_error("INVALID_SCENE", "シーンの親子関係が循環しています"));
    operations.push_back(Json{{"type", "object.create"}, {"object", copy_objects[*ready]}});
    remaining.erase(ready);
  }
  for (std::string_view collection : entity_collections) {
    // Objects were handled above. When the operations run in order, the objects exist before other
    // entries that may name them arrive.
    if (collection == "objects") continue;
    for (const auto& [key, entry] : copy[std::string(collection)].items())
      operations.push_back(Json{{"type", "collection.upsert"}, {"collection", std::string(collection)}, {"entity", entry}});
  }
  for (const Json& operation : lod_operations) operations.push_back(operation);
  return operations;
}

}  // namespace

// Renews the ids inside one value in place; unlike the reference walk it skips no key.
void rewrite_ids_through_map(Json& value, const RenameMap& map, bool in_id_context) {
  if (value.is_object()) {
    // The value compared with an id path holds ids although its key does not say so, so it is
    // rewritten here with the id context on.
    if (const std::string* type = json_string_member(value, "type"); type && *type == "event.match" && is_id_path(value))
      rewrite_ids_through_map(value["value"], map, true);
    // A key cannot be renamed in place, so the object is rebuilt. The children are moved out,
    // which leaves the old object hollow until the assignment at the end.
    Json rebuilt = Json::object();
    for (auto& [key, child] : value.items()) {
      Json entry = std::move(child);
      // A text under "source" is treated as Lua code, in which only string literals are replaced.
      // For other keys the context is decided anew by the key and not inherited from the enclosing
      // object.
      if (key == "source" && entry.is_string()) entry = rewrite_lua_string_literals(entry.get_ref<const std::string&>(), map);
      else rewrite_ids_through_map(entry, map, is_id_reference_key(key));
      // The keys themselves are ids only if the object stands in an id context, as in a map from
      // object id to settings.
      auto renamed = in_id_context ? map.find(key) : map.end();
      rebuilt[renamed != map.end() ? renamed->second : key] = std::move(entry);
    }
    value = std::move(rebuilt);
  } else if (value.is_array()) {
    // An array passes its context on, so each string in a list of ids is looked up.
    for (Json& element : value) rewrite_ids_through_map(element, map, in_id_context);
  } else if (value.is_string() && in_id_context) {
    // Only a whole string is matched, and an id without an entry in the map stays as it is.
    if (auto found = map.find(value.get_ref<const std::string&>()); found != map.end()) value = found->second;
  }
}

DomainResult<Json> load_scene_from_library(const Json& saved, const Json& target, const Json& scene_bindings,
                                           support::RandomSource& random) {
  const SavedScene scene = TRY(check_library_load(saved, target, scene_bindings));
  const LoadPlan plan = plan_library_ids(scene, scene_bindings, random);
  Json copy = TRY(copy_saved_scene(scene, plan, random));
  // Must come before the merge, which copies entries by value: a group added later would be in the
  // operations but not in the merged document.
  TRY(place_copy_below_root(copy, scene, target, plan, random));
  Json lod_operations = Json::array();
  Json merged = merge_copy_into_target(copy, target, lod_operations);
  Json warnings = TRY(bind_copied_automations(copy, merged, saved, scene, plan));
  bind_asset_refs(copy, merged, scene);
  set_feature_declarations(merged);
  // The trials only decided which automations stay enabled. This check covers the finished
  // document, asset references and Lua included, and its failure ends the load.
  TRY(validate_document_with_lua(merged));
  // Runs last because the copy's automations get their final form only in bind_copied_automations.
  Json operations = TRY(creation_operations(copy, lod_operations));

  Json id_map_json = Json::object();
  // The result also lists the bound external scenes, each with the target scene it now stands for.
  for (const auto& [from, to] : plan.id_map) id_map_json[from] = to;
  return Json{{"operations", std::move(operations)},
              {"document", std::move(merged)},
              {"scene_id", plan.new_scene_id},
              {"id_map", std::move(id_map_json)},
              {"warnings", std::move(warnings)}};
}

}  // namespace vornakel::domain
