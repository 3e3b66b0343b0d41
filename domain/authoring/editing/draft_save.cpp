/*
 * Compares two world documents entity by entity and installs the new one in a draft. The list of
 * changes from the comparison drives the install, which raises a revision for each listed entity.
 * The comparison has to run first, since installing overwrites the draft's old document.
 */
#include "domain/authoring/editing/draft_save.hpp"

#include "domain/authoring/editing/edit_errors.hpp"
#include "domain/scenes/scene_order.hpp"
#include "domain/session/counters.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// Revision keys follow the edit batches' entity types (character templates under
// "character_templates"), and model LOD sets are compared too, so that a precondition an edit
// raised goes stale after a save.
constexpr std::string_view compared_collections[] = {"objects",  "scene_presets", "handouts",
                                                     "automations", "lua_scripts", "cutins",
                                                     "character_templates", "model_lod_sets"};

}  // namespace

std::vector<ChangedEntity> changed_document_entities(const Json& old_document, const Json& new_document) {
  std::vector<ChangedEntity> changed;
  if (first_scene_differs(old_document, new_document)) changed.push_back({"document", "document", "initial_scene_id"});
  for (std::string_view collection : compared_collections) {
    const Json& before = member_or_null(old_document, collection);
    const Json& after = member_or_null(new_document, collection);
    // The ids come from both documents, so an entry found in just one is compared with null and
    // reported as changed; additions and removals need no separate pass.
    for (const std::string& id : collect_collection_ids_of_both(old_document, new_document, collection))
      if (!support::json_equal(member_or_null(before, id), member_or_null(after, id)))
        changed.push_back({std::string(collection), entity_type_of_collection(collection), id});
  }
  return changed;
}

void reset_history_after_draft_save(Json& draft, Json new_document, const std::vector<ChangedEntity>& changed,
                                    bool is_new) {
  bool document_changed = false;
  for (const ChangedEntity& entity : changed)
    if (entity.collection == "document") document_changed = true;
  // Has to happen before the document is moved into the draft on the next line.
  if (is_new || document_changed) sync_initial_scene_id(new_document);
  draft["document"] = std::move(new_document);
  // A new draft keeps the revision, history and redo it came with.
  if (is_new) return;
  bump_json_counter(draft, "draft_revision");
  // The recorded steps belong to the document just replaced, so they can't be kept for undo or
  // redo.
  draft["history"] = Json::array();
  draft["redo"] = Json::object();
  for (const ChangedEntity& entity : changed) bump_entity_revision(draft, entity.kind, entity.id);
}

}  // namespace vornakel::domain
