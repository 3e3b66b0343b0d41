#include "local_authoring/project/removed_asset_files.hpp"

#include <optional>
#include <set>
#include <string_view>

#include "local_authoring/assets/asset_file_path.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

void remove_asset_files_no_longer_named(const std::filesystem::path& root, const Json& before, const Json& after) {
  if (!before.is_object() || !after.is_object()) return;
  // A record whose stored path text a record after still holds names a file that stays: only the
  // records whose text went are resolved, so a commit looks at no file it did not remove.
  std::set<std::string_view> named_texts;
  for (const auto& [id, record] : after.items())
    if (const std::string* text = support::json_string_member(record, "path")) named_texts.insert(*text);
  std::optional<std::set<std::filesystem::path>> still_named;
  for (const auto& [id, record] : before.items()) {
    if (const std::string* text = support::json_string_member(record, "path"); text != nullptr && named_texts.contains(*text))
      continue;
    auto path = resolve_asset_file_path(root, record);
    if (!path) continue;
    if (!still_named) {
      still_named.emplace();
      for (const auto& [kept_id, kept] : after.items())
        if (auto kept_path = resolve_asset_file_path(root, kept)) still_named->insert(kept_path->lexically_normal());
    }
    if (still_named->contains(path->lexically_normal())) continue;
    (void)support::remove_file(*path);
  }
}

}  // namespace vornakel::local_authoring
