/*
 * Walks the asset ids and their dependencies depth first with an explicit stack, stopping at the
 * first asset that fails.
 */
#include "local_authoring/assets/asset_availability.hpp"

#include <vector>

#include "local_authoring/assets/asset_file_path.hpp"

namespace vornakel::local_authoring {

Result<void, CodeMessageError> ensure_asset_available(const std::filesystem::path& root, const Json& assets,
                                                      const std::set<std::string>& ids) {
  // Ids already visited are skipped, so shared dependencies are checked once and a cycle ends.
  std::set<std::string> seen;
  // Pushed in reverse because the stack pops from the back: with ids {a, b} and a depending on [c,
  // d], the order is a, c, d, b.
  std::vector<std::string> pending(ids.rbegin(), ids.rend());
  while (!pending.empty()) {
    std::string id = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(id).second) continue;
    const Json* record = support::json_member(assets, id);
    if (record == nullptr || !asset_record_usable(*record))
      return std::unexpected(new_code_message_error("asset_unavailable", "素材「" + id + "」がプロジェクトにありません。"));
    // Only the error matters here; the resolved path is dropped.
    TRY(resolve_asset_file_path(root, *record));
    if (const Json* dependencies = support::json_member(*record, "dependency_asset_ids"); dependencies != nullptr && dependencies->is_array())
      for (auto it = dependencies->rbegin(); it != dependencies->rend(); ++it)
        if (const std::string* dependency = support::json_string(*it)) pending.push_back(*dependency);
  }
  return {};
}

}  // namespace vornakel::local_authoring
