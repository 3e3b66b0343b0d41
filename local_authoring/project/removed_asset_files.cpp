#include "local_authoring/project/removed_asset_files.hpp"

#include <set>

#include "local_authoring/assets/asset_file_path.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

void remove_asset_files_no_longer_named(const std::filesystem::path& root, const Json& before, const Json& after) {
  if (!before.is_object() || !after.is_object()) return;
  std::set<std::filesystem::path> still_named;
  for (const auto& [id, record] : after.items())
    if (auto path = resolve_asset_file_path(root, record)) still_named.insert(path->lexically_normal());
  for (const auto& [id, record] : before.items()) {
    auto path = resolve_asset_file_path(root, record);
    if (!path || still_named.contains(path->lexically_normal())) continue;
    (void)support::remove_file(*path);
  }
}

}  // namespace vornakel::local_authoring
