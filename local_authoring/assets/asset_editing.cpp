/*
 * Applies a JSON object of changes to one asset record in memory. The whole body is checked before
 * the record is touched, so a refused change leaves both the record and the folder set as they
 * were.
 */
#include "local_authoring/assets/asset_editing.hpp"

#include <algorithm>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/core/project_state.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

namespace {

// An empty list passes. Blank tags are refused, and the 50-character limit counts Unicode scalars
// of the untrimmed text.
bool valid_tags(const Json& tags) {
  if (!tags.is_array() || tags.size() > 30) return false;
  return std::ranges::all_of(tags, [](const Json& tag) {
    const std::string* text = support::json_string(tag);
    return text != nullptr && !support::trim_unicode_white_space(*text).empty() && support::utf8_scalar_count(*text) <= 50;
  });
}

// The name check looks its field up in `body` by key, which is why the body is passed along with
// the value.
Result<void, CodeMessageError> check_edit_member(std::string_view key, const Json& value, const Json& body) {
  if (key == "name") {
    TRY(require_text_field(body, "name", 200));
    return {};
  }
  if (key == "folder") {
    const std::string* folder = support::json_string(value);
    if (folder == nullptr) return std::unexpected(invalid_request_error("フォルダ名が不正です。"));
    return validate_library_folder_path(*folder, true);
  }
  // Stays false for an unknown key, so that is refused with the same error as a wrong type.
  bool fits = false;
  if (key == "tags") fits = valid_tags(value);
  else if (key == "hidden" || key == "shared" || key == "revoked" || key == "export_allowed") fits = value.is_boolean();
  else if (key == "metadata") fits = value.is_object();
  if (!fits) return std::unexpected(invalid_request_error("変更できない素材項目が含まれています。"));
  return {};
}

}  // namespace

Result<Json, CodeMessageError> update_asset_record(Json& assets, std::set<std::string>& folders, std::string_view id,
                                                   const Json& body) {
  if (!body.is_object()) return std::unexpected(invalid_request_error("素材の変更内容が不正です。"));
  for (const auto& [key, value] : body.items()) TRY(check_edit_member(key, value, body));
  Json* record = support::json_member(assets, id);
  if (record == nullptr || !record->is_object()) return std::unexpected(not_found_error());
  // Values replace whole members as sent: new `metadata` is not merged into the old, and members
  // absent from the body stay.
  for (const auto& [key, value] : body.items()) (*record)[key] = value;
  // Read from the merged record, so its folder is registered even when the body does not change
  // it.
  if (const std::string* folder = support::json_string_member(*record, "folder"); folder != nullptr && !folder->empty())
    insert_folder_with_ancestors(folders, *folder);
  return public_asset_record_view(*record);
}

}  // namespace vornakel::local_authoring
