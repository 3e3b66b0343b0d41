/*
 * Changes the set of folder paths in the project state and the `folder` text that records carry.
 * Folders are plain slash-separated paths, so a rename or removal takes the folder and every path
 * below it, found by at_or_below, and then rewrites the asset and avatar set records that name one
 * of them. Edits are made directly in the caller's state as the steps proceed, so after an error
 * the state may be partly changed and must not be kept.
 */
#include "local_authoring/assets/library_folders.hpp"

#include <string>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/core/listing.hpp"

namespace vornakel::local_authoring {

namespace {

constexpr std::size_t kMaxMovedItems = 500;

CodeMessageError conflict(std::string_view message) { return new_code_message_error("conflict", message); }

// The test for `/` keeps siblings apart: `a/b/c` is below `a/b`, but `a/bc` is not, though it
// starts with the same text.
bool at_or_below(std::string_view folder, std::string_view path) {
  return folder == path || (folder.size() > path.size() && folder.starts_with(path) && folder[path.size()] == '/');
}

// The folder with `path` replaced by `new_path` (an empty `new_path` is the top level).
std::string moved_folder(std::string_view folder, std::string_view path, std::string_view new_path) {
  // Subfolders collapse to the top level too, rather than keeping a tail such as `/c`. Otherwise
  // `folder` must be at or below `path`: with `a/b` moved to `x`, `a/b/c` gives `x/c` and `a/b`
  // itself gives `x`.
  if (new_path.empty()) return {};
  return std::string(new_path) + std::string(folder.substr(path.size()));
}

// Records of the table whose folder is `path` or below it take the moved folder.
void move_record_folders(Json& table, std::string_view path, std::string_view new_path) {
  if (!table.is_object()) return;
  for (auto& [id, record] : table.items()) {
    const std::string* folder = support::json_string_member(record, "folder");
    if (folder != nullptr && at_or_below(*folder, path)) record["folder"] = moved_folder(*folder, path, new_path);
  }
}

// Returns copies, so callers can erase from the same set while they loop over the result.
std::vector<std::string> folders_at_or_below(const std::set<std::string>& folders, std::string_view path) {
  std::vector<std::string> out;
  for (const std::string& folder : folders)
    if (at_or_below(folder, path)) out.push_back(folder);
  return out;
}

Result<void, CodeMessageError> rename_folder(ProjectState& state, const std::string& path, const Json& body) {
  const std::string* new_path = support::json_string_member(body, "new_path");
  if (new_path == nullptr) return std::unexpected(invalid_request_error("移動先がありません。"));
  TRY(validate_library_folder_path(*new_path, false));
  // Moving `a` to `a/b` would put the folder inside itself, and an existing target would merge two
  // folders.
  if (at_or_below(*new_path, path) || state.folders.contains(*new_path))
    return std::unexpected(conflict("同名または配下のフォルダへは移動できません。"));
  for (const std::string& folder : folders_at_or_below(state.folders, path)) {
    state.folders.erase(folder);
    const std::string replacement = moved_folder(folder, path, *new_path);
    // The new path passed on its own, but the path joined with the old tail has not been checked
    // yet.
    TRY(validate_library_folder_path(replacement, false));
    insert_folder_with_ancestors(state.folders, replacement);
  }
  move_record_folders(state.assets, path, *new_path);
  move_record_folders(state.avatar_sets, path, *new_path);
  return {};
}

// `items` wins when both lists are given; a null value tells the caller that neither is an array.
Json item_list(const Json& body) {
  if (const Json* items = support::json_member(body, "items"); items != nullptr && items->is_array()) return *items;
  if (const Json* ids = support::json_member(body, "asset_ids"); ids != nullptr && ids->is_array())
    return asset_item_refs_from_ids(*ids);
  return Json();
}

// Points into the state, so the caller's edit lands in the table itself; null for an unknown kind.
Json* item_table(ProjectState& state, std::string_view kind) {
  if (kind == "asset") return &state.assets;
  if (kind == "prefab") return &state.prefabs;
  if (kind == "avatar_set") return &state.avatar_sets;
  return nullptr;
}

}  // namespace

Json library_folder_list(const ProjectState& state) {
  Json folders = Json::array();
  for (const std::string& folder : state.folders) folders.push_back(folder);
  Json reply = Json::object();
  reply["folders"] = std::move(folders);
  return reply;
}

Result<Json, CodeMessageError> change_library_folders(ProjectState& state, std::string_view method, const Json& body) {
  const std::string* given = support::json_string_member(body, "path");
  if (given == nullptr) return std::unexpected(invalid_request_error("フォルダを指定してください。"));
  const std::string path = *given;
  TRY(validate_library_folder_path(path, false));
  if (method == "DELETE" || method == "PATCH") {
    if (!state.folders.contains(path)) return std::unexpected(not_found_error());
    if (method == "PATCH") {
      TRY(rename_folder(state, path, body));
    } else {
      for (const std::string& folder : folders_at_or_below(state.folders, path)) state.folders.erase(folder);
      move_record_folders(state.assets, path, "");
      move_record_folders(state.avatar_sets, path, "");
    }
  } else if (method == "POST") {
    if (state.folders.contains(path)) return std::unexpected(conflict("同じフォルダがあります。"));
    insert_folder_with_ancestors(state.folders, path);
  } else {
    return std::unexpected(invalid_request_error("フォルダ操作が不正です。"));
  }
  return library_folder_list(state);
}

Result<Json, CodeMessageError> move_library_items_to_folder(ProjectState& state, const Json& body) {
  const std::string* given = support::json_string_member(body, "folder");
  if (given == nullptr) return std::unexpected(invalid_request_error("移動先がありません。"));
  const std::string folder = *given;
  TRY(validate_library_folder_path(folder, true));
  const Json items = item_list(body);
  if (!items.is_array()) return std::unexpected(invalid_request_error("移動する項目を指定してください。"));
  if (items.empty() || items.size() > kMaxMovedItems)
    return std::unexpected(invalid_request_error("移動する項目は1〜500件で指定してください。"));
  for (const Json& item : items) {
    const std::string* id = support::json_string_member(item, "id");
    if (id == nullptr) return std::unexpected(not_found_error());
    const std::string* kind = support::json_string_member(item, "kind");
    Json* table = kind != nullptr ? item_table(state, *kind) : nullptr;
    if (table == nullptr) return std::unexpected(invalid_request_error("対応していない項目の種類です。"));
    Json* record = support::json_member(*table, *id);
    // A stored value that is not an object cannot take a `folder` member, so it is answered like a
    // missing id.
    if (record == nullptr || !record->is_object()) return std::unexpected(not_found_error());
    (*record)["folder"] = folder;
  }
  // The target need not exist beforehand; it is added only once every item has passed.
  insert_folder_with_ancestors(state.folders, folder);
  Json reply = library_folder_list(state);
  // Counts entries of the request, so an item listed twice counts twice.
  reply["moved"] = static_cast<std::uint64_t>(items.size());
  return reply;
}

}  // namespace vornakel::local_authoring
