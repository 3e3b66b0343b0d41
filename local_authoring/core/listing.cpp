/*
 * Builds the lists and views that handlers answer with from JSON tables and drafts. Inputs are
 * only read; each result is a new value. A table of the wrong type counts as empty, and an
 * unusable number as 0, so nothing here reports an error.
 */
#include "local_authoring/core/listing.hpp"

namespace vornakel::local_authoring {

namespace {

std::uint64_t non_negative_or_zero(const Json* value) {
  // Floating-point values stop here, so 3.0 gives 0 just as -3 does.
  if (value == nullptr || !value->is_number_integer()) return 0;
  return support::json_u64(*value).value_or(0);
}

}  // namespace

Json asset_item_refs_from_ids(const Json& ids) {
  Json out = Json::array();
  if (ids.is_array())
    for (const Json& id : ids) out.push_back({{"id", id}, {"kind", "asset"}});
  return out;
}

Json prefab_view_with_local_rights(const Json& prefab) {
  Json view = prefab;
  if (view.is_object()) {
    view["can_use"] = true;
    view["can_copy"] = true;
  }
  return view;
}

Json prefab_view_list(const Json& prefabs) {
  Json out = Json::array();
  if (prefabs.is_object())
    for (const auto& [id, prefab] : prefabs.items()) out.push_back(prefab_view_with_local_rights(prefab));
  return out;
}

Json object_revision_preconditions(const std::set<std::string>& object_ids, const Json& draft) {
  Json out = Json::array();
  const Json* revisions = support::json_member(draft, "entity_revisions");
  for (const std::string& id : object_ids) {
    // Revisions are keyed by type and id: the object "a1" is looked up as "object:a1".
    const Json* revision = revisions != nullptr ? support::json_member(*revisions, "object:" + id) : nullptr;
    out.push_back({{"entity_type", "object"}, {"entity_id", id}, {"revision", non_negative_or_zero(revision)}});
  }
  return out;
}

std::string earliest_entry_by_at(const Json& records, std::string candidate, std::uint64_t candidate_at) {
  if (!records.is_object()) return candidate;
  for (const auto& [key, record] : records.items()) {
    const std::uint64_t at = non_negative_or_zero(support::json_member(record, "at"));
    // Strictly less, so the first of equals wins: from a candidate at 5, entries at 7, 3 and 3
    // choose the second entry. A candidate at 0 can't be replaced.
    if (at < candidate_at) {
      candidate = key;
      candidate_at = at;
    }
  }
  return candidate;
}

}  // namespace vornakel::local_authoring
