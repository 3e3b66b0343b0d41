#include "local_authoring/project/removed_asset_files.hpp"

#include <optional>
#include <set>
#include <string_view>

#include "local_authoring/assets/asset_file_path.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

AssetPathTexts::AssetPathTexts(const Json& assets) {
  const Json::object_t* records = assets.get_ptr<const Json::object_t*>();
  if (records == nullptr) return;
  // One walk of the table (each record looked into costs more than the texts' copy): room for
  // ids and paths of a usual length, grown as needed.
  bytes_.reserve(records->size() * 40);
  records_.reserve(records->size());
  const auto add = [this](std::string_view text) {
    const Span span{bytes_.size(), text.size()};
    bytes_.append(text);
    return span;
  };
  for (const auto& [id, record] : *records)
    if (const std::string* text = support::json_string_member(record, "path")) {
      const Span id_span = add(id);
      records_.push_back({id_span, add(*text)});
    }
}

void remove_asset_files_no_longer_named(const std::filesystem::path& root, const AssetPathTexts& before, const Json& after) {
  const Json::object_t* kept_records = after.get_ptr<const Json::object_t*>();
  if (kept_records == nullptr) return;
  // A record whose stored path text a record after still holds names a file that stays: only the
  // records whose text went are resolved, so a commit looks at no file it did not remove. Most
  // records keep their id and text, which a walk of the two tables side by side (both in id
  // order) tells without collecting the texts.
  auto same_id = kept_records->begin();
  std::optional<std::set<std::string_view>> named_texts;
  std::optional<std::set<std::filesystem::path>> still_named;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::string_view id = before.id(i), text = before.path(i);
    while (same_id != kept_records->end() && std::string_view(same_id->first) < id) ++same_id;
    if (same_id != kept_records->end() && same_id->first == id)
      if (const std::string* kept = support::json_string_member(same_id->second, "path"); kept != nullptr && *kept == text)
        continue;
    if (!named_texts) {
      named_texts.emplace();
      for (const auto& [kept_id, record] : *kept_records)
        if (const std::string* kept = support::json_string_member(record, "path")) named_texts->insert(*kept);
    }
    if (named_texts->contains(text)) continue;
    auto path = resolve_asset_file_path(root, Json{{"path", text}});
    if (!path) continue;
    if (!still_named) {
      still_named.emplace();
      for (const auto& [kept_id, kept] : *kept_records)
        if (auto kept_path = resolve_asset_file_path(root, kept)) still_named->insert(kept_path->lexically_normal());
    }
    if (still_named->contains(path->lexically_normal())) continue;
    (void)support::remove_file(*path);
  }
}

void remove_asset_files_no_longer_named(const std::filesystem::path& root, const Json& before, const Json& after) {
  if (!before.is_object()) return;
  remove_asset_files_no_longer_named(root, AssetPathTexts(before), after);
}

}  // namespace vornakel::local_authoring
