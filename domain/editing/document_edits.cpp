// Document and collection edits of an edit batch: model LOD sets, the initial scene and whole
// entries of the per-kind collections.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_checks.hpp"
#include "domain/editing/edit_errors.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/scenes/scene_order.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/scenes/scene_and_step_order.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Two gates in a row: a lease given with the batch must name this very entry among its resources,
// and then the general lease check runs in either case. The batch lease therefore only narrows
// what may be edited.
DomainResult<void> check_resource_edit(const Json& state, const EditBatchContext& context,
                                       std::string_view collection, std::string_view id) {
  if (context.lease) {
    bool held = false;
    const Json& resources = member_or_null(*context.lease, "resource_ids");
    if (resources.is_array())
      for (const Json& resource : resources)
        if (member_equals_text(resource, "collection", collection) && member_equals_text(resource, "id", id))
          held = true;
    if (!held) return std::unexpected(domain_error("FORBIDDEN", "この操作では指定した制作情報を変更できません"));
  }
  return check_resource_lease(state, context.participant, collection, id, context.now);
}

// Missing or non-object levels on the way become empty objects, so the caller can index the result
// directly. As this may alter the document, callers remember the old entry first.
Json& collection_for_write(Json& state, std::string_view collection) {
  Json& document = state["document"];
  if (!document.is_object()) document = Json::object();
  Json& entries = document[std::string(collection)];
  if (!entries.is_object()) entries = Json::object();
  return entries;
}

// A preset without a numeric order counts as 0.
double order_of(const Json& preset) { return support::json_number(member_or_null(preset, "order")).value_or(0.0); }

// Makes a scene the initial one by giving it an order below that of the present first scene, so
// normally only one preset is written.
DomainResult<void> set_initial_scene(Json& state, const protocol::DocumentInitialScene& operation,
                                     EditBatchContext& context) {
  if (!is_source_editor(context.participant))
    return std::unexpected(domain_error("FORBIDDEN", "初期シーンの変更には制作ソースの編集権限が必要です"));
  const std::string scene_id = *TRY(require_text(&operation.scene_id, "scene_id"));
  const Json& document = member_or_null(state, "document");
  const Json& presets = member_or_null(document, "scene_presets");
  const std::optional<std::string> first = first_scene_id_by_order(document);
  if (!first || !presets.is_object() || !presets.contains(scene_id))
    return std::unexpected(domain_error("INVALID_SCENE", "シーンが存在しません"));
  // Already first: nothing is written or marked as changed.
  if (*first == scene_id) return {};
  const double o = order_of(presets[*first]);
  // Usually one less: 3 gives 2. For large numbers the subtraction is lost to rounding, as 1e17 -
  // 1 is again 1e17; there nextafter supplies the next smaller double, so the result lies strictly
  // below `o`.
  const double candidate = std::min(o - 1.0, std::nextafter(o, -std::numeric_limits<double>::infinity()));
  std::vector<std::pair<std::string, Json>> changes;
  if (std::isfinite(candidate)) {
    changes.emplace_back(scene_id, Json(candidate));
  } else {
    // Reached when nothing finite lies below the first order, as with the lowest double. New
    // orders then come as a list, which may touch several scenes.
    changes = collect_edit_entries_ordered(scene_id, scene_ids_in_order(presets), 0, presets);
  }
  for (auto& [id, order] : changes) {
    // Each scene on the list needs its own permission, not just the one named in the operation,
    // and its old value is remembered before the new order goes in.
    TRY(check_resource_edit(state, context, "scene_presets", id));
    touch_entity(context, state, "scene_presets", id);
    collection_for_write(state, "scene_presets")[id]["order"] = std::move(order);
  }
  return {};
}

DomainResult<void> set_model_lod(Json& state, const protocol::DocumentModelLod& operation, EditBatchContext& context) {
  const std::string base = *TRY(require_text(&operation.base_asset_id, "base_asset_id"));
  if (!is_source_editor(context.participant))
    return std::unexpected(domain_error("FORBIDDEN", "距離別モデルの変更には制作ソースの編集権限が必要です"));
  TRY(check_resource_edit(state, context, "model_lod_sets", base));
  const Json& levels = operation.levels.value;
  if (!levels.is_array()) return std::unexpected(domain_error("INVALID_COMMAND", "段階の配列が必要です"));
  // Comes after the checks and before either write: a refused operation leaves no mark, and the
  // remembered value is still the old one.
  touch_entity(context, state, "model_lod_sets", base);
  // An empty list is not stored but removes the set, so an asset without levels has no entry at
  // all.
  if (!levels.empty()) {
    collection_for_write(state, "model_lod_sets")[base] = levels;
  } else if (Json* sets = support::json_member(state["document"], "model_lod_sets"); sets != nullptr && sets->is_object()) {
    sets->erase(base);
  }
  return {};
}

DomainResult<void> apply_entry_edit(Json& state, const EntryEdit& edit, EditBatchContext& context) {
  if (!is_source_editor(context.participant))
    return std::unexpected(domain_error("FORBIDDEN", "機構ソースの編集権限が必要です"));
  const EntryKind& kind = *edit.kind;
  const bool upsert = edit.upsert;
  const Json& value = edit.value;
  // Without an id a new one is drawn, so the lease check, the undo record and the write below all
  // use the same id.
  const std::string id =
      edit.id ? *edit.id : "entity_" + support::uuid_hyphenated(support::new_uuid_v4(context.random));
  TRY(check_resource_edit(state, context, kind.collection, id));
  if (kind.prefix == "scene") {
    // Taken as a copy, since the check that follows receives the state as writable.
    const Json before = member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), id);
    // A scene entry can carry overrides of objects, so editing the scene needs the right to edit
    // the objects concerned as well; otherwise a scene edit would be a way around object
    // permissions.
    TRY(check_scene_override_objects(state, context.participant, before, value, context.now));
  }
  // Only an upsert needs an object as value; a removal ignores it here.
  if (upsert && !value.is_object()) return std::unexpected(domain_error("FORBIDDEN", "valueはオブジェクトです"));
  touch_entity(context, state, kind.collection, id);
  if (!upsert) {
    if (Json* entries = support::json_member(state["document"], kind.collection); entries != nullptr && entries->is_object())
      entries->erase(id);
  } else {
    Json entry = value;
    // Overwrites whatever id the value brought along, so the key in the collection and the entry's
    // own id always agree.
    entry["id"] = id;
    collection_for_write(state, kind.collection)[id] = std::move(entry);
  }
  return {};
}

}  // namespace

DomainResult<void> check_scene_override_objects(Json& state, const Json& participant, const Json& before,
                                                const Json& after, std::int64_t now) {
  const std::vector<std::string> keys = object_override_keys(before, after);
  for (const std::string& id : IdSet(keys.begin(), keys.end())) {
    // An override may name an object that the document does not hold. There is nothing to ask
    // permission for, so it does not block the scene edit.
    if (member_or_null(member_or_null(member_or_null(state, "document"), "objects"), id).is_null()) continue;
    // Changing an override asks for the same right as setting the object's transform directly.
    TRY(check_object_edit(state, participant, id, "object.set_transform", {}, now));
  }
  return {};
}

// Chooses by the record type that was read. Whatever is neither of the two special records must
// convert to an entry edit, and a failure of that conversion is returned as the operation's error.
DomainResult<void> apply_document_operation(Json& state, const EditOperationRead& operation,
                                            EditBatchContext& context) {
  if (const auto* lod = std::get_if<PayloadReading<protocol::DocumentModelLod>>(&operation.record))
    return set_model_lod(state, lod->record, context);
  if (const auto* scene = std::get_if<PayloadReading<protocol::DocumentInitialScene>>(&operation.record))
    return set_initial_scene(state, scene->record, context);
  return apply_entry_edit(state, TRY(entry_edit_of(operation)), context);
}

}  // namespace vornakel::domain
