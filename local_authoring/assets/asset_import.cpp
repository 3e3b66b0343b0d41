/*
 * Plans the target id of every source record without touching the project. Project assets with a
 * verified file are gathered first; then records are taken one at a time once their dependencies
 * have targets, so that their copies can be rewritten and compared with existing ones. Each choice
 * is recorded before the next is made, because it limits later reuse and may make further records
 * ready.
 */
#include "local_authoring/assets/asset_import.hpp"

#include <set>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_reuse.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {
namespace {

// Ready: no dependency list, or one whose ids are all placed already.
bool ready(const Json& record, const AssetIdMapping& mapping) {
  const Json* dependencies = support::json_member(record, "dependency_asset_ids");
  if (dependencies == nullptr || !dependencies->is_array()) return true;
  for (const Json& id : *dependencies) {
    const std::string* text = support::json_string(id);
    // A dependency that is not a string can never be placed, so such a record ends the import with
    // the dependency error.
    if (text == nullptr || !mapping.contains(*text)) return false;
  }
  return true;
}

std::set<std::string> lod_source_ids(const Json& document) {
  std::set<std::string> ids;
  if (const Json* sets = support::json_member(document, "model_lod_sets"))
    validation::collect_asset_ids_from_entry("model_lod_sets", *sets, ids, validation::AssetReferenceMode::document);
  return ids;
}

// State of one import. `intact` and `lod_sources` are settled before the loop, while `taken`,
// `lod_taken` and `plan` grow with each placed record.
struct Planner {
  const Json& project_assets;
  std::set<std::string> intact;
  std::set<std::string> lod_sources;
  std::set<std::string> taken;
  std::set<std::string> lod_taken;
  AssetImportPlan plan;

  // Tries intact project assets, then records added by this import, then the source's own id if
  // both tables leave it free, and last a random id. `copy` must already name target ids in its
  // dependencies, as the comparison includes that list.
  std::string choose_target(const std::string& source_id, const Json& copy, support::RandomSource& random) {
    const AssetReuseChoices choices{lod_sources, source_id, taken, lod_taken};
    for (const std::string& id : intact)
      if (asset_records_equivalent(copy, project_assets[id]) && accept_asset_reuse_target(choices, id)) return id;
    for (const auto& [id, added] : plan.added)
      if (asset_records_equivalent(copy, added.record) && accept_asset_reuse_target(choices, id)) return id;
    if (!project_assets.contains(source_id) && !plan.added.contains(source_id)) return source_id;
    return support::new_prefixed_id("asset", random);
  }
};

}  // namespace

Result<AssetImportPlan, CodeMessageError> import_assets_for_document(const std::filesystem::path& root,
                                                                      const Json& project_assets,
                                                                      const Json& source_assets, const Json& document,
                                                                      support::RandomSource& random) {
  std::set<std::string, std::less<>> hashes;
  for (std::string_view hash : source_asset_content_hashes(source_assets)) hashes.emplace(hash);
  Planner planner{project_assets, {}, lod_source_ids(document), {}, {}, {}};
  // Limiting the search to hashes found in the source spares reading project files that could not
  // match anyway.
  for (std::string& id : reusable_project_asset_ids(project_assets, hashes, root)) planner.intact.insert(std::move(id));

  std::set<std::string> pending;
  for (const auto& [id, record] : source_assets.items()) pending.insert(id);
  while (!pending.empty()) {
    // The set is sorted, so the lowest ready id goes first. If "a" needs "b" and "c" needs
    // nothing, the order is "b", "a", "c".
    auto next = std::ranges::find_if(pending, [&](const std::string& id) { return ready(source_assets[id], planner.plan.mapping); });
    if (next == pending.end())
      return std::unexpected(invalid_request_error("素材の依存関係が循環しているか、必要な素材が不足しています。"));
    // Copied out because erasing the element ends the life of the string the iterator points to.
    const std::string source_id = *next;
    pending.erase(next);
    Json copy = source_assets[source_id];
    // Without this step equal records would look different: a source list ["b"] with b->x must
    // read ["x"] to match a project record that depends on "x".
    remap_asset_ids_in_json(copy, planner.plan.mapping);
    const std::string target = planner.choose_target(source_id, copy, random);
    // A reused target is in one of the two tables, so absence from both marks a new record.
    if (!project_assets.contains(target) && !planner.plan.added.contains(target)) {
      copy["id"] = target;
      copy["owner"] = kLocalAuthor;
      // The file name gets its own random part, so a record that keeps its source id still points
      // to a new file.
      copy["path"] = "assets/asset_" + support::uuid_hex(support::new_uuid_v4(random)) + ".bin";
      planner.plan.added.emplace(target, NewAssetRecord{source_id, std::move(copy)});
    }
    // Reused targets are noted too. Two equal, ready sources "a" and "b" may share one target, but
    // if either is a LOD source the second must find another.
    planner.taken.insert(target);
    if (planner.lod_sources.contains(source_id)) planner.lod_taken.insert(target);
    planner.plan.mapping[source_id] = target;
  }
  // The explicit move is needed: a member of a local object would otherwise be copied on return.
  return std::move(planner.plan);
}

}  // namespace vornakel::local_authoring
