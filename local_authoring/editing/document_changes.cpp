/*
 * Works out which entities differ between two versions of a document, then writes the new document
 * into a draft record with its revisions brought up to date. The change list has to be computed
 * first, from the stored document, because the reset overwrites that document in the record. Both
 * steps share the same rule for the first scene, so a reported scene change and the stored
 * `initial_scene_id` agree.
 */
#include "local_authoring/editing/document_changes.hpp"

#include <limits>
#include <set>

#include "support/saturating.hpp"

namespace vornakel::local_authoring {

namespace {

// Collection name in the document, then the entity type used in revision keys. The order here is
// the order in which changes are listed.
constexpr std::pair<const char*, const char*> kCollections[] = {
    {"objects", "object"},     {"scene_presets", "scene"}, {"handouts", "handout"},
    {"automations", "automation"}, {"lua_scripts", "lua"}, {"cutins", "cutin"},
    {"character_templates", "character_template"},
};

// The static null lets callers keep a reference even when the member is absent.
const Json& member_or_null(const Json& value, std::string_view key) {
  static const Json null_value;
  const Json* member = support::json_member(value, key);
  return member != nullptr ? *member : null_value;
}

// A revision that is missing, not an integer or not readable as an unsigned 64-bit number restarts
// at 1.
std::uint64_t raised(const Json& current) {
  const auto value = current.is_number_integer() ? support::json_u64(current) : std::nullopt;
  return value ? support::next_revision(*value) : 1;
}

}  // namespace

// With a: no order, b: 2, c: 2, the loop takes a, replaces it with b and keeps b, because 2 is not
// below 2.
std::string first_scene_id_by_order(const Json& document) {
  const Json* presets = support::json_member(document, "scene_presets");
  if (presets == nullptr || !presets->is_object()) return {};
  std::string best;
  // Infinity stands for "no numeric order"; `found` still lets such a preset win when no other has
  // a number.
  double best_order = std::numeric_limits<double>::infinity();
  bool found = false;
  for (const auto& [id, preset] : presets->items()) {
    const auto order = support::json_number(member_or_null(preset, "order"));
    const double value = order ? *order : std::numeric_limits<double>::infinity();
    // Keys come in id order, so the first of equal orders wins.
    if (!found || value < best_order) {
      best = id;
      best_order = value;
      found = true;
    }
  }
  return best;
}

std::vector<ChangedEntity> changed_document_entities(const Json& stored, const Json& replacement) {
  std::vector<ChangedEntity> changes;
  // Compares the first scene computed from the presets, not the documents' own `initial_scene_id`
  // members.
  if (first_scene_id_by_order(stored) != first_scene_id_by_order(replacement))
    changes.push_back({"initial_scene_id", "document", "document"});
  for (const auto& [collection, type] : kCollections) {
    const Json& before = member_or_null(stored, collection);
    const Json& after = member_or_null(replacement, collection);
    // The union of both sides' ids makes additions and deletions show up as well as edits.
    std::set<std::string> ids;
    for (const Json* side : {&before, &after})
      if (side->is_object())
        for (const auto& [id, ignored] : side->items()) ids.insert(id);
    for (const std::string& id : ids)
      if (!support::json_equal(member_or_null(before, id), member_or_null(after, id)))
        changes.push_back({id, collection, type});
  }
  return changes;
}

void reset_history_after_draft_save(Json& record, Json document, const std::vector<ChangedEntity>& changes,
                                    bool new_draft) {
  // A new draft comes with an empty change list from its caller, so its first scene is recomputed
  // regardless.
  bool scene_changed = new_draft;
  for (const ChangedEntity& change : changes) scene_changed = scene_changed || change.collection == "document";
  // The member is refreshed only where the document already has it; with no presets it becomes
  // null.
  if (scene_changed && document.is_object() && document.contains("initial_scene_id")) {
    const std::string first = first_scene_id_by_order(document);
    document["initial_scene_id"] = first.empty() ? Json(nullptr) : Json(first);
  }
  record["document"] = std::move(document);
  if (new_draft) return;
  record["draft_revision"] = raised(member_or_null(record, "draft_revision"));
  record["history"] = Json::array();
  record["redo"] = Json::object();
  Json& revisions = record["entity_revisions"];
  if (!revisions.is_object()) revisions = Json::object();
  // Keys look like "object:" plus the id. A deleted entity's revision is raised too, and its key
  // stays in the table.
  for (const ChangedEntity& change : changes) revisions[change.key()] = raised(member_or_null(revisions, change.key()));
}

}  // namespace vornakel::local_authoring
