/*
 * Builds the record of one edit and appends it to the session state. collect_edit_batch_results
 * compares a starting document with the state's present document for each changed entity, and
 * record_edit_history_entry stores the resulting list under "history" and empties the actor's redo
 * list. The comparison needs the starting document as it was before the edit, since both sides are
 * read only at this point.
 */
#include "domain/authoring/editing/history.hpp"

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

// Negative times keep the signed type, so -1 stays -1 instead of wrapping to a huge unsigned
// number.
Json time_value(std::int64_t millis) {
  if (millis >= 0) return static_cast<std::uint64_t>(millis);
  return millis;
}

std::string new_history_entry_id(support::RandomSource& random) {
  return "edit_" + support::uuid_hyphenated(support::new_uuid_v4(random));
}

// The collection name "document" stands for the document's own top level: ("document", "title")
// reads document["title"], while ("scenes", "s1") reads document["scenes"]["s1"].
const Json& document_entity(const Json& document, std::string_view collection, std::string_view id) {
  if (collection == "document") return member_or_null(document, id);
  return member_or_null(member_or_null(document, collection), id);
}

std::optional<Json> history_entry_for_change(const Json& starting_document, const Json& state,
                                             const OriginMap& origins, std::string_view collection,
                                             std::string_view id) {
  const Json& before = document_entity(starting_document, collection, id);
  const Json& after = document_entity(member_or_null(state, "document"), collection, id);
  // Only the net result counts: an entity changed and then changed back within one batch leaves no
  // entry.
  if (support::json_equal(before, after)) return std::nullopt;
  Json origin_ids = Json::array();
  if (collection == "scene_presets")
    if (const auto found = origins.find(id); found != origins.end())
      for (const std::string& object_id : found->second) origin_ids.push_back(object_id);
  return Json{{"collection", collection}, {"id", id}, {"before", before}, {"after", after},
              {"origin_object_ids", std::move(origin_ids)}};
}

Json collect_edit_batch_results(const Json& starting_document, const Json& state, const OriginMap& origins,
                                const std::set<std::pair<std::string, std::string>>& changed) {
  Json changes = Json::array();
  // The set yields each pair once, sorted by collection and then id, so the order of changes does
  // not depend on the order of edits.
  for (const auto& [collection, id] : changed)
    if (auto change = history_entry_for_change(starting_document, state, origins, collection, id))
      changes.push_back(std::move(*change));
  return changes;
}

std::string record_edit_history_entry(Json& state, std::string_view actor, Json changes, std::int64_t now,
                                      support::RandomSource& random) {
  std::string id = new_history_entry_id(random);
  Json& history = state["history"];
  if (!history.is_array()) history = Json::array();
  history.push_back(Json{{"id", id}, {"actor", actor}, {"changes", std::move(changes)}, {"undone", false}, {"at", time_value(now)}});
  Json& redo = state["redo"];
  if (!redo.is_object()) redo = Json::object();
  // A new edit ends what this actor could redo; the lists of other actors stay.
  redo[std::string(actor)] = Json::array();
  return id;
}

}  // namespace vornakel::domain
