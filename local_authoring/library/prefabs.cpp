/*
 * Normalizes the user-set part of a prefab record and reads, changes and deletes the records in
 * the project state. A change is laid over a copy of the stored record and passes through the same
 * normalization as export and import before it replaces the original, so a refused change leaves
 * the state as it was. Changes are guarded by a revision that the caller has to know.
 */
#include "local_authoring/library/prefabs.hpp"

#include <array>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/listing.hpp"

namespace vornakel::local_authoring {

namespace {

// Also the gate for changes: a request that names another member, such as `document` or `owner`,
// is refused as a whole.
constexpr std::array<std::string_view, 9> kMetadataMembers = {
    "name", "folder", "description", "tags", "thumbnail_asset_id", "source", "license", "shared", "export_allowed"};

// Limits count bytes, so a folder name of 256 bytes has room for 85 kana of three bytes each.
struct TextLimit {
  std::string_view member;
  std::size_t bytes;
};
constexpr std::array<TextLimit, 4> kTextLimits = {
    {{"folder", 256}, {"description", 4096}, {"source", 4096}, {"license", 8192}}};

// An empty list is valid and repeated tags are not refused; the 64 is again a byte limit.
bool tags_valid(const Json& tags) {
  if (!tags.is_array() || tags.size() > 32) return false;
  for (const Json& tag : tags) {
    const std::string* text = support::json_string(tag);
    if (text == nullptr || text->empty() || text->size() > 64) return false;
  }
  return true;
}

}  // namespace

Result<Json, CodeMessageError> normalize_prefab_metadata(const Json& source) {
  Json out = Json::object();
  out["name"] = TRY(require_text_field(source, "name", 120));
  // Defaults go in first and are replaced only by members the source has. The name has no default.
  for (const TextLimit& limit : kTextLimits) out[limit.member] = "";
  out["tags"] = Json::array();
  out["thumbnail_asset_id"] = nullptr;
  out["shared"] = false;
  out["export_allowed"] = true;
  for (const TextLimit& limit : kTextLimits) {
    const Json* value = support::json_member(source, limit.member);
    if (value == nullptr) continue;
    const std::string* text = support::json_string(*value);
    // A text member that is present but null is refused here, while the thumbnail below may be
    // null to mean none.
    if (text == nullptr || text->size() > limit.bytes || text->find('\0') != std::string::npos)
      return std::unexpected(invalid_request_error("部品の情報が長すぎるか形式が不正です。"));
    out[limit.member] = *text;
  }
  if (const Json* tags = support::json_member(source, "tags")) {
    if (!tags_valid(*tags)) return std::unexpected(invalid_request_error("部品のタグが不正です。"));
    out["tags"] = *tags;
  }
  if (const Json* thumbnail = support::json_member(source, "thumbnail_asset_id")) {
    const std::string* text = support::json_string(*thumbnail);
    if (!thumbnail->is_null() && (text == nullptr || text->empty() || text->size() > 200))
      return std::unexpected(invalid_request_error("サムネイルIDが不正です。"));
    out["thumbnail_asset_id"] = *thumbnail;
  }
  for (const char* flag : {"shared", "export_allowed"})
    if (const Json* value = support::json_member(source, flag)) {
      if (!value->is_boolean()) return std::unexpected(invalid_request_error("部品の共有設定が不正です。"));
      out[flag] = *value;
    }
  return out;
}

Result<Json, CodeMessageError> read_prefab(const ProjectState& state, std::string_view id) {
  const Json* record = support::json_member(state.prefabs, id);
  if (record == nullptr) return std::unexpected(not_found_error());
  return prefab_view_with_local_rights(*record);
}

Result<Json, CodeMessageError> change_prefab_metadata(ProjectState& state, std::string_view id, const Json& body) {
  const Json* stored = support::json_member(state.prefabs, id);
  if (stored == nullptr) return std::unexpected(not_found_error());
  const auto stored_revision = support::json_u64_member(*stored, "revision");
  const auto expected = support::json_u64_member(body, "expected_revision");
  // Compared before the body's shape is checked. Both sides are optional values, so a record
  // without a revision matches a request that sends none.
  if (stored_revision != expected)
    return std::unexpected(new_code_message_error("conflict", "部品が変更されました。読み直してください。"));
  if (!body.is_object()) return std::unexpected(invalid_request_error("部品の変更内容が不正です。"));
  // A stored record that is no object can only come from a hand-edited project file.
  if (!stored->is_object()) return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));
  Json record = *stored;
  for (const auto& [key, value] : body.items()) {
    if (key == "expected_revision") continue;
    if (std::find(kMetadataMembers.begin(), kMetadataMembers.end(), key) == kMetadataMembers.end())
      return std::unexpected(invalid_request_error("変更できない部品項目です。"));
    record[key] = value;
  }
  // The whole merged record is normalized, not just the changed members, so an invalid value
  // already stored also blocks the change.
  Json metadata = TRY(normalize_prefab_metadata(record));
  // Written back member by member, so the id, owner and document in the copy are kept.
  for (auto& [key, value] : metadata.items()) record[key] = std::move(value);
  record["revision"] = next_record_revision(*stored);
  state.prefabs[std::string(id)] = record;
  return prefab_view_with_local_rights(record);
}

Result<Json, CodeMessageError> delete_prefab(ProjectState& state, std::string_view id) {
  // Erasing an absent key would pass unnoticed, so the check is what gives the caller a not found
  // answer. Assets the prefab used stay in the project.
  if (support::json_member(state.prefabs, id) == nullptr) return std::unexpected(not_found_error());
  state.prefabs.erase(std::string(id));
  Json reply = Json::object();
  reply["ok"] = true;
  return reply;
}

}  // namespace vornakel::local_authoring
