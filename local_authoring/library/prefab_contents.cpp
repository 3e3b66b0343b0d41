// Gathering a selection of a draft into the document of a new prefab.
#include <array>
#include <set>
#include <string>

#include "domain/world/session_objects.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/session_state.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/core/listing.hpp"
#include "local_authoring/library/prefabs.hpp"
#include "validation/model_lod/model_lod_sets.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

using IdSet = std::set<std::string>;

// The collections that are cut down to the selection. Their ids share one set, so references are
// followed without regard to the collection they point into.
constexpr std::array<std::string_view, 7> kCollections = {
    "objects", "scene_presets", "automations", "lua_scripts", "character_templates", "handouts", "cutins"};

// Members whose content is not scanned for ids, at whatever depth they occur. Most hold wording
// that could equal an id by chance. parent_id is left to add_missing_parents, and the source text
// of scripts to check_scripts_stay_inside.
constexpr std::array<std::string_view, 11> kUnreferencingMembers = {
    "id",     "name",    "text",    "body",      "title",        "source",
    "profile", "gm_note", "parent_id", "personal_note", "secret_profile"};

using domain::member_or_null;

Result<void, CodeMessageError> validate_with_lua(const Json& document) {
  if (auto checked = domain::validate_document_with_lua(document); !checked)
    return std::unexpected(api_error_from_domain(checked.error()));
  return {};
}

// A text counts only when the whole of it is a known id: "door" refers to the object door, "open
// door" does not.
void collect_object_references(const Json& value, const IdSet& known, IdSet& out) {
  if (value.is_string()) {
    if (known.contains(value.get_ref<const std::string&>())) out.insert(value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (const Json& element : value) collect_object_references(element, known, out);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (std::find(kUnreferencingMembers.begin(), kUnreferencingMembers.end(), key) != kUnreferencingMembers.end())
        continue;
      // Keys count as well as values, which catches tables keyed by id.
      if (known.contains(key)) out.insert(key);
      collect_object_references(member, known, out);
    }
  }
}

// The object as its scene shows it: the scene's override members replace the object's own, except
// that components are merged by name. With components {a, b} and an override holding {b}, a stays
// and b comes from the override.
Json object_with_scene_overrides(const Json& source, const Json& object) {
  Json copy = object;
  const std::string* scene_id = support::json_string_member(object, "scene_id");
  const std::string* id = support::json_string_member(object, "id");
  if (scene_id == nullptr || id == nullptr) return copy;
  // Each step yields null when something is missing, so an unknown scene or an object without
  // overrides falls out at the test below.
  const Json& override =
      member_or_null(member_or_null(member_or_null(member_or_null(source, "scene_presets"), *scene_id), "object_overrides"),
                     *id);
  if (!override.is_object()) return copy;
  for (const auto& [key, value] : override.items()) {
    if (key == "components") {
      // Without an object here the assignments by component name could not work.
      if (!copy["components"].is_object()) copy["components"] = Json::object();
      if (value.is_object())
        for (const auto& [name, component] : value.items()) copy["components"][name] = component;
    } else {
      copy[key] = value;
    }
  }
  return copy;
}

Result<IdSet, CodeMessageError> selected_object_ids(const Json& objects, const Json& object_ids) {
  if (!object_ids.is_array() || object_ids.empty())
    return std::unexpected(invalid_request_error("部品に含める物体を選択してください。"));
  // A set, so an id sent twice counts once.
  IdSet selection;
  for (const Json& id : object_ids) {
    const std::string* text = support::json_string(id);
    if (text == nullptr || support::json_member(objects, *text) == nullptr)
      return std::unexpected(invalid_request_error("選択した物体がありません。"));
    selection.insert(*text);
  }
  return selection;
}

void add_descendants(const Json& objects, IdSet& selection) {
  // Repeated until a pass adds nothing, because a child may be visited before its parent has
  // joined. With z selected, b under z and a under b, visiting a first misses it; b joins in that
  // pass and a in the next.
  for (std::size_t before = 0; before != selection.size();) {
    before = selection.size();
    for (const auto& [id, object] : objects.items())
      if (const std::string* parent = support::json_string_member(object, "parent_id"); parent && selection.contains(*parent))
        selection.insert(id);
  }
}

// The working state of one gathering. It holds the source by reference, so the source document
// must outlive it.
struct Gathering {
  const Json& source;
  // Ids from all collections together; grows until close_dependencies finds nothing more to add.
  IdSet selection;
  // Every id of the gathered collections, used to recognise references.
  IdSet known;
  std::string root;
  // Whether the root was chosen itself. The selection cannot tell, as the root's id is put into it
  // in either case.
  bool root_selected = false;
};

// Without the root, an object may lose its scene, and build_prefab_document then writes the
// scene's overrides into it. References made in those overrides must therefore count as the
// object's own.
IdSet entry_references(const Gathering& g, std::string_view collection, const Json& entry) {
  IdSet out;
  if (collection == "objects" && !g.root_selected)
    collect_object_references(object_with_scene_overrides(g.source, entry), g.known, out);
  else
    collect_object_references(entry, g.known, out);
  return out;
}

void take_gimmicks_acting_on_selection(Gathering& g) {
  const Json& automations = member_or_null(g.source, "automations");
  for (const auto& [id, automation] : automations.items()) {
    IdSet references;
    collect_object_references(automation, g.known, references);
    // The root does not count: its id is always in the selection, so an automation naming nothing
    // else would be drawn into each prefab.
    for (const std::string& reference : references)
      if (reference != g.root && g.selection.contains(reference)) {
        g.selection.insert(id);
        break;
      }
  }
}

// Event types the selected gimmicks emit, and whether one of their scripts may emit its own.
void add_event_receivers(const Gathering& g, IdSet& dependencies) {
  const Json& automations = member_or_null(g.source, "automations");
  std::set<std::string> emitted;
  bool script_emits = false;
  for (const auto& [id, automation] : automations.items()) {
    if (!g.selection.contains(id)) continue;
    if (const Json* actions = support::json_member(automation, "actions"); actions && actions->is_array())
      for (const Json& action : *actions) {
        const std::string* type = action.is_object() ? support::json_string_member(action, "type") : nullptr;
        if (type == nullptr || *type != "event.emit") continue;
        // The event type sits in the action's event object: an action emitting "custom.open" makes
        // the automations triggered by "custom.open" dependencies.
        if (const std::string* event = support::json_string_member(member_or_null(action, "event"), "type"))
          emitted.insert(*event);
      }
    // What a script emits is not read from its text. If its capabilities allow event.emit, the
    // automations with a trigger starting "custom." are taken as possible receivers.
    if (support::json_string_member(automation, "script_id") != nullptr) {
      const Json& allowed = member_or_null(member_or_null(automation, "capabilities"), "actions");
      if (allowed.is_array())
        for (const Json& name : allowed)
          if (const std::string* text = support::json_string(name); text && *text == "event.emit") script_emits = true;
    }
  }
  for (const auto& [id, automation] : automations.items()) {
    const std::string* trigger = support::json_string_member(member_or_null(automation, "trigger"), "type");
    if (trigger == nullptr) continue;
    if (emitted.contains(*trigger) || (script_emits && trigger->starts_with("custom."))) dependencies.insert(id);
  }
}

// Adds what the selection refers to until it stops growing, since an added script or automation
// can bring references of its own. Objects are the exception: one outside the selection is an
// error naming it, not an addition, so the sender decides whether to include it.
Result<void, CodeMessageError> close_dependencies(Gathering& g) {
  const Json& objects = member_or_null(g.source, "objects");
  // SIZE_MAX differs from the real size, so the first pass always runs.
  for (std::size_t before = SIZE_MAX; before != g.selection.size();) {
    before = g.selection.size();
    IdSet dependencies;
    for (std::string_view collection : kCollections) {
      const Json& entries = member_or_null(g.source, collection);
      if (!entries.is_object()) continue;
      for (const auto& [id, entry] : entries.items()) {
        // An unselected root is present only as an id to hang things on; following its references
        // would pull in parts of the world nobody chose.
        if (!g.selection.contains(id) || (id == g.root && !g.root_selected)) continue;
        dependencies.merge(entry_references(g, collection, entry));
      }
    }
    add_event_receivers(g, dependencies);
    for (const std::string& id : dependencies) {
      if (support::json_member(objects, id) != nullptr && !g.selection.contains(id))
        return std::unexpected(new_code_message_error(
            "external_dependency", "部品外の物体 " + id + " に依存しています。依存先も選択してください。"));
      g.selection.insert(id);
    }
  }
  return {};
}

// A bare group that stands in for an object not taken along. It keeps the id, so children's
// parent_id values still resolve, and the transform, so they stay where they were.
Json reference_group(std::string_view id, std::string_view name, Json parent_id, Json transform) {
  Json group = Json::object();
  group["id"] = std::string(id);
  group["name"] = std::string(name);
  group["kind"] = "group";
  group["parent_id"] = std::move(parent_id);
  group["order"] = 0;
  group["transform"] = std::move(transform);
  return group;
}

// Climbs from each selected object towards the top and adds a group where a parent is not in the
// prefab. A selected cup under table under room gets groups for table and room, placed by their
// transforms with scene overrides applied.
void add_missing_parents(const Gathering& g, Json& prefab) {
  const Json& objects = member_or_null(g.source, "objects");
  Json& kept = prefab["objects"];
  for (const std::string& id : g.selection) {
    const Json* object = support::json_member(objects, id);
    if (object == nullptr) continue;
    std::set<std::string> visited{id};
    for (const std::string* parent = support::json_string_member(*object, "parent_id"); parent != nullptr;) {
      if (!visited.insert(*parent).second) break;  // a loop the document rules already refused
      const Json* ancestor = support::json_member(objects, *parent);
      const Json* present = support::json_member(kept, *parent);
      // Parents already present, including groups added for an earlier object, are kept as they
      // are, but the climb goes on above them.
      if (present == nullptr || present->is_null()) {
        const Json empty = Json::object();
        const Json& source_ancestor = ancestor != nullptr ? *ancestor : empty;
        kept[*parent] = reference_group(*parent, "部品の基準", member_or_null(source_ancestor, "parent_id"),
                                        member_or_null(object_with_scene_overrides(g.source, source_ancestor), "transform"));
      }
      // A parent id that the source lacks still gets a group, with null parent and transform, and
      // the climb ends there.
      if (ancestor == nullptr) break;
      parent = support::json_string_member(*ancestor, "parent_id");
    }
  }
}

// Lua text is not parsed: an outside object's id anywhere in a kept script refuses the prefab,
// even in a Lua comment or within a longer word. The root's id passes, as it is in the selection.
Result<void, CodeMessageError> check_scripts_stay_inside(const Gathering& g, const Json& prefab) {
  const Json& scripts = member_or_null(prefab, "lua_scripts");
  if (!scripts.is_object()) return {};
  for (const auto& [id, script] : scripts.items()) {
    const std::string* text = support::json_string_member(script, "source");
    if (text == nullptr) continue;
    for (const auto& [object_id, object] : member_or_null(g.source, "objects").items())
      if (!g.selection.contains(object_id) && text->find(object_id) != std::string::npos)
        return std::unexpected(
            new_code_message_error("external_dependency", "Luaが部品外の物体 " + object_id + " を参照しています。"));
  }
  return {};
}

Json build_prefab_document(const Gathering& g) {
  // Starts from the full source, so members that are neither dropped nor among the collections,
  // such as settings of the world, are carried over unchanged.
  Json prefab = g.source;
  for (const char* dropped : {"scenario_texts", "chapters", "roll_tables"}) prefab.erase(dropped);
  for (std::string_view collection : kCollections) {
    Json* entries = support::json_member(prefab, collection);
    if (entries == nullptr || !entries->is_object()) continue;
    Json kept = Json::object();
    for (auto& [id, entry] : entries->items())
      if (g.selection.contains(id)) kept[id] = std::move(entry);
    *entries = std::move(kept);
  }
  // Must follow the filtering: it picks among the scenes that were kept, and without one the
  // member goes away instead of naming a scene left behind.
  if (auto first = domain::first_scene_id_by_order(prefab))
    prefab["initial_scene_id"] = *first;
  else
    prefab.erase("initial_scene_id");
  Json& objects = prefab["objects"];
  const Json& presets = member_or_null(prefab, "scene_presets");
  // Objects whose scene stayed behind would lose its overrides with it, so these are written into
  // the object itself.
  for (auto& [id, object] : objects.items())
    if (const std::string* scene = support::json_string_member(object, "scene_id");
        scene != nullptr && support::json_member(presets, *scene) == nullptr)
      object = object_with_scene_overrides(g.source, member_or_null(member_or_null(g.source, "objects"), id));
  // Comes before add_missing_parents, which then finds the root present and leaves this group with
  // its null parent in place.
  if (!g.root_selected)
    objects[g.root] = reference_group(
        g.root, "部品", nullptr, member_or_null(member_or_null(member_or_null(g.source, "objects"), g.root), "transform"));
  add_missing_parents(g, prefab);
  return prefab;
}

void retain_used_asset_refs(const Json& source, Json& prefab) {
  validation::retain_referenced_model_lod_sets(source, prefab);
  // Emptied before the scan, so that the table's own entries cannot count as uses of the assets
  // they describe.
  prefab["asset_refs"] = Json::object();
  std::set<std::string> ids;
  validation::collect_referenced_asset_ids(prefab, ids, validation::AssetReferenceMode::document);
  const Json& refs = member_or_null(source, "asset_refs");
  Json kept = Json::object();
  // An id without an entry in the source's table is passed over here and gets no reference.
  for (const std::string& id : ids)
    if (const Json* ref = support::json_member(refs, id); ref != nullptr && !ref->is_null()) kept[id] = *ref;
  prefab["asset_refs"] = std::move(kept);
}

}  // namespace

// The order of the steps carries the result: descendants join before root_selected is read, the
// root's id goes in after that, and the known ids must be complete before references are looked
// for. The source is checked at the start because later steps rely on its rules, and the prefab at
// the end because cutting can break them.
Result<Json, CodeMessageError> collect_prefab_contents(const Json& source, const Json& object_ids) {
  TRY(validate_with_lua(source));
  const Json& objects = member_or_null(source, "objects");
  Gathering g{source, TRY(selected_object_ids(objects, object_ids)), {}, {}, false};
  add_descendants(objects, g.selection);
  if (const std::string* root = support::json_string_member(source, "root_object_id")) g.root = *root;
  g.root_selected = g.selection.contains(g.root);
  g.selection.insert(g.root);
  // With the root chosen the prefab is a whole world, so its first scene comes along even if
  // nothing refers to it.
  if (g.root_selected)
    if (auto first = domain::first_scene_id_by_order(source)) g.selection.insert(*first);
  for (std::string_view collection : kCollections)
    if (const Json* entries = support::json_member(source, collection); entries && entries->is_object())
      for (const auto& [id, entry] : entries->items()) g.known.insert(id);
  // Before the closing step, so that what these automations refer to is followed as well.
  take_gimmicks_acting_on_selection(g);
  TRY(close_dependencies(g));
  Json prefab = build_prefab_document(g);
  TRY(check_scripts_stay_inside(g, prefab));
  retain_used_asset_refs(source, prefab);
  TRY(validate_with_lua(prefab));
  return prefab;
}

// Nothing is stored until the record is complete, so a failure in gathering, in the reference
// check or in the metadata leaves the project's prefabs untouched.
Result<Json, CodeMessageError> create_prefab_from_selection(ProjectSession& session, const Json& body) {
  ProjectState& state = session.state;
  // The body must name the open project's world; a wrong world and an unknown draft get the same
  // not-found answer.
  if (!support::json_equal(member_or_null(body, "world_id"), member_or_null(state.world, "id")))
    return std::unexpected(not_found_error());
  const std::string* draft_id = support::json_string_member(body, "draft_id");
  const Json* draft = draft_id != nullptr ? support::json_member(state.drafts, *draft_id) : nullptr;
  if (draft == nullptr) return std::unexpected(not_found_error());
  Json document = TRY(collect_prefab_contents(member_or_null(*draft, "document"), member_or_null(body, "object_ids")));
  TRY(check_document_project_refs(session, document));
  Json record = TRY(normalize_prefab_metadata(body));
  const std::string id = new_local_record_id("prefab");
  record["id"] = id;
  record["owner"] = "local-author";
  record["document"] = std::move(document);
  record["revision"] = 0;
  record["created_at"] = support::now_unix_millis();
  state.prefabs[id] = record;
  return prefab_view_with_local_rights(record);
}

}  // namespace vornakel::local_authoring
