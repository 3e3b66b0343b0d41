/*
 * Checks the shape of the incoming records, then settles a target for each, dependencies before
 * dependents. A record is rewritten with the ids placed so far, offered to the intact project
 * assets, then to those added earlier, and becomes a new record if neither fits. Additions are
 * held twice, as a JSON table for searching and in the plan for the caller, and the two must stay
 * in step. Nothing is returned of a plan that fails midway.
 */
#include "local_authoring/assets/asset_import_plan.hpp"

#include <set>

#include "local_authoring/api/api_error.hpp"
#include "local_authoring/assets/asset_id_remap.hpp"
#include "local_authoring/assets/asset_reuse.hpp"
#include "support/random.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

// A missing or non-array list counts as no dependencies, while an entry that is not a string keeps
// the record waiting for good and so leads to the dependency error.
bool dependencies_placed(const Json& record, const std::map<std::string, std::string>& mapping) {
  const Json* dependencies = support::json_member(record, "dependency_asset_ids");
  if (dependencies == nullptr || !dependencies->is_array()) return true;
  for (const Json& dependency : *dependencies) {
    const std::string* id = support::json_string(dependency);
    if (id == nullptr || !mapping.contains(*id)) return false;
  }
  return true;
}

std::string fresh_hex(support::RandomSource& random) { return support::uuid_hex(support::new_uuid_v4(random)); }

}  // namespace

Result<AssetImportPlan, CodeMessageError> import_assets_for_document(const std::filesystem::path& root,
                                                                     const Json& project_assets,
                                                                     const Json& source_records, const Json& document,
                                                                     support::RandomSource& random) {
  // The shape is checked before any work because the loop below indexes the table and writes
  // members into copies of its records.
  if (!source_records.is_object()) return std::unexpected(invalid_request_error("素材の形式が不正です。"));
  std::set<std::string, std::less<>> hashes;
  for (const auto& [id, record] : source_records.items()) {
    if (!record.is_object()) return std::unexpected(invalid_request_error("素材の形式が不正です。"));
    // A record without a hash is still imported; it merely adds nothing to the search for matching
    // project files.
    if (const std::string* hash = support::json_string_member(record, "content_hash")) hashes.insert(*hash);
  }
  const std::vector<std::string> intact_ids = reusable_project_asset_ids(project_assets, hashes, root);
  const std::set<std::string> intact(intact_ids.begin(), intact_ids.end());
  std::set<std::string> lod_ids;
  if (const Json* lod_sets = support::json_member(document, "model_lod_sets"))
    validation::collect_asset_ids_from_entry("model_lod_sets", *lod_sets, lod_ids, validation::AssetReferenceMode::document);

  AssetImportPlan plan;
  // Holds the same records as `plan.added`, in the table form that the search for reusable
  // additions is given.
  Json added_records = Json::object();
  std::set<std::string> pending;
  for (const auto& [id, record] : source_records.items()) pending.insert(id);
  std::set<std::string> taken;
  std::set<std::string> lod_taken;
  while (!pending.empty()) {
    auto ready = std::find_if(pending.begin(), pending.end(), [&](const std::string& id) {
      return dependencies_placed(source_records[id], plan.mapping);
    });
    // Nothing ready while records remain means a cycle or an id absent from the source. With "a"
    // needing "b" and "b" needing "a", the first pass already stops here.
    if (ready == pending.end())
      return std::unexpected(invalid_request_error("素材の依存関係が循環しているか、必要な素材が不足しています。"));
    const std::string source_id = *ready;
    pending.erase(ready);
    Json copy = source_records[source_id];
    remap_asset_ids_in_json(copy, plan.mapping);
    const AssetReuseChoices choices{lod_ids, source_id, taken, lod_taken};
    // Built anew for each record because a walk only moves forward; one shared walk would hide
    // from later records the project assets that earlier ones had passed over.
    ReusableProjectAssetWalk walk(project_assets, intact);
    std::optional<std::string> target = walk.next(copy, choices);
    if (!target) target = next_reusable_added_asset(added_records, copy, choices);
    if (!target) {
      // The source id survives only if both the project and this import leave it free. Otherwise
      // the record gets a random id, and dependents follow through the mapping.
      target = support::json_member(project_assets, source_id) == nullptr && !added_records.contains(source_id)
                   ? source_id
                   : "asset_" + fresh_hex(random);
      copy["id"] = *target;
      copy["owner"] = "local-author";
      copy["path"] = "assets/asset_" + fresh_hex(random) + ".bin";
      // This copy must come before the move on the next statement, which empties `copy`.
      added_records[*target] = copy;
      plan.added[*target] = NewImportedAsset{source_id, std::move(copy)};
    }
    // Done for reused and new targets alike, so the next choice sees this one. The LOD note is
    // kept apart because it bars every later record from the target, not just LOD ones.
    taken.insert(*target);
    if (lod_ids.contains(source_id)) lod_taken.insert(*target);
    plan.mapping[source_id] = *target;
  }
  return plan;
}

}  // namespace vornakel::local_authoring
