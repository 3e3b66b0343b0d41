/*
 * Opens and reads the library on disk and moves entries between folders. A `SceneLibraryStore`
 * ties together the root path, the catalog in memory and the file lock. Changes go through
 * open_scene_library_store, which takes the lock before it reads the catalog;
 * view_scene_library_unlocked fills the same type with an empty lock for reading. Both get their
 * catalog from read_catalog or empty_catalog, so the other functions can count on an "entries"
 * object. A folder move isn't written here but handed to the session as a pending store.
 */
#include "local_authoring/library/scene_library_store.hpp"

#include <system_error>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/library/scene_library_entries.hpp"
#include "local_authoring/core/json_file_write.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

CodeMessageError io_error_of(const std::error_code& error) {
  return api_error_from_io(support::OsError::from_errno(error.value()));
}

CodeMessageError invalid_library_error() { return invalid_request_error("シーンライブラリの形式が不正です。"); }

// Repeated calls are fine, as an existing folder is only checked. The check also follows a fresh
// creation, so both cases end with the same guarantee.
Result<void, CodeMessageError> ensure_library_subfolder(const fs::path& root, std::string_view name) {
  const fs::path path = TRY(resolve_project_path(root, name));
  if (auto kind = support::file_kind_no_follow(path); !kind || *kind == support::FileKind::missing) {
    std::error_code error;
    fs::create_directory(path, error);
    if (error) return std::unexpected(io_error_of(error));
  }
  return require_plain_folder(path);
}

// Has just what read_catalog demands of a file; "operations" appears with the first recorded
// operation.
Json empty_catalog() {
  Json catalog = Json::object();
  catalog["format_version"] = 1;
  catalog["entries"] = Json::object();
  return catalog;
}

Result<Json, CodeMessageError> read_catalog(const fs::path& root) {
  const fs::path path = TRY(resolve_project_path(root, "catalog.json"));
  // A library that was never written to has no catalog file and reads as empty instead of failing.
  if (auto kind = support::file_kind_no_follow(path); !kind || *kind == support::FileKind::missing) return empty_catalog();
  Json catalog = TRY(read_project_json_file(root, "catalog.json"));
  const Json* version = support::json_member(catalog, "format_version");
  const Json* entries = support::json_member(catalog, "entries");
  // The version must be the integer 1; a string "1" or the number 1.0 is refused, as is a catalog
  // without an "entries" object.
  if (version == nullptr || !version->is_number_integer() || support::json_u64(*version) != 1 || entries == nullptr ||
      !entries->is_object())
    return std::unexpected(invalid_library_error());
  // Entries that are not objects can only come from a hand-edited catalog.
  for (const auto& [id, entry] : entries->items())
    if (!entry.is_object()) return std::unexpected(invalid_library_error());
  return catalog;
}

// Dereferences without a test, so the store must come from one of the two functions that build it,
// which ensure that "entries" exists.
const Json& entries_of(const SceneLibraryStore& store) { return *support::json_member(store.catalog, "entries"); }

// The id becomes part of a file name. With only ASCII letters, digits and underscores after
// "scene_", it has no slash or dot and stays a single name inside scenes/.
bool plain_entry_id(std::string_view id) {
  if (!id.starts_with("scene_")) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Adds the parents too: an entry in "a/b" makes "a" show up even if no entry lies directly in it.
void collect_scene_library_folders(const SceneLibraryStore& store, std::set<std::string>& folders) {
  for (const auto& [id, entry] : entries_of(store).items()) {
    const std::string* folder = support::json_string_member(entry, "folder");
    if (folder != nullptr && !folder->empty()) insert_folder_with_ancestors(folders, *folder);
  }
}

// Matches whole path segments: for the path "a/b", the folders "a/b" and "a/b/c" match but "a/bc"
// doesn't, because the character after the prefix must be a slash.
bool folder_matches(std::string_view folder, std::string_view path) {
  return folder == path || (folder.size() > path.size() && folder.starts_with(path) && folder[path.size()] == '/');
}

// Returns whether an entry was touched, so the caller can drop the store when none was. An invalid
// target stops the loop with earlier entries already changed in memory; the caller must then
// discard the store.
Result<bool, CodeMessageError> move_scene_library_entry_folders(SceneLibraryStore& store, std::string_view method,
                                                                const Json& body) {
  const std::string* path = support::json_string_member(body, "path");
  if (path == nullptr) return std::unexpected(not_found_error());
  const std::string* new_path = nullptr;
  if (method == "PATCH") {
    new_path = support::json_string_member(body, "new_path");
    if (new_path == nullptr) return std::unexpected(not_found_error());
  }
  bool changed = false;
  const std::uint64_t now = support::now_unix_millis();
  for (auto& [id, entry] : store.catalog["entries"].items()) {
    const std::string* stored = support::json_string_member(entry, "folder");
    const std::string folder = stored != nullptr ? *stored : std::string();
    if (!folder_matches(folder, *path)) continue;
    // Moving "a/b" to "x" turns "a/b/c" into "x/c", since the rest keeps its leading slash. On
    // deletion there is no new path and each matching entry, however deep, goes to the top level.
    const std::string moved = new_path != nullptr ? *new_path + folder.substr(path->size()) : std::string();
    TRY(validate_library_folder_path(moved, true));
    // A move counts as an edit, so a patch based on the earlier revision gets a conflict.
    entry["revision"] = next_record_revision(entry);
    entry["folder"] = moved;
    entry["updated_at"] = now;
    changed = true;
  }
  return changed;
}

}  // namespace

CodeMessageError unsupported_scene_library_operation() {
  return new_code_message_error("unsupported_local_operation", "対応していないシーンライブラリ操作です。");
}

CodeMessageError scene_library_lock_conflict_error() {
  return new_code_message_error("conflict", "別のウィンドウがライブラリを更新しています。再試行してください。");
}

// A library folder set on the session wins; otherwise the library lives inside the project.
fs::path scene_library_root(const ProjectSession& session) {
  return session.scene_library_folder ? *session.scene_library_folder : session.root / ".vornakel/scene-library";
}

// Creates what is missing, so even a first call on a new project leaves the folders and the lock
// file behind.
Result<SceneLibraryStore, CodeMessageError> open_scene_library_store(const fs::path& root) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return std::unexpected(io_error_of(error));
  TRY(require_plain_folder(root));
  TRY(ensure_library_subfolder(root, "assets"));
  TRY(ensure_library_subfolder(root, "scenes"));
  const fs::path lock_path = TRY(resolve_project_path(root, "lock"));
  // Doesn't wait: a busy lock is answered with a conflict at once. The catalog is read only after
  // this, or a change could be based on a version that another window is just replacing.
  auto lock = support::FileLock::try_lock(lock_path, support::LockMode::exclusive);
  if (!lock) return std::unexpected(scene_library_lock_conflict_error());
  // The lock is released with `lock` when reading the catalog fails.
  Json catalog = TRY(read_catalog(root));
  return SceneLibraryStore{root, std::move(catalog), std::move(*lock)};
}

// Creates nothing and holds no lock. A missing root gives an empty library, and another window may
// change the catalog right after it is read.
Result<SceneLibraryStore, CodeMessageError> view_scene_library_unlocked(const fs::path& root) {
  if (auto kind = support::file_kind_no_follow(root); kind && *kind == support::FileKind::missing)
    return SceneLibraryStore{root, empty_catalog(), support::FileLock()};
  return SceneLibraryStore{root, TRY(read_catalog(root)), support::FileLock()};
}

Result<Json, CodeMessageError> read_scene_library_snapshot(const SceneLibraryStore& store, std::string_view entry_id) {
  // Being listed isn't enough, because a catalog edited by hand can have any key; the id must also
  // be fit for a file name.
  if (support::json_member(entries_of(store), entry_id) == nullptr || !plain_entry_id(entry_id))
    return std::unexpected(not_found_error());
  return read_project_json_file(store.root, "scenes/" + std::string(entry_id) + ".json");
}

// Without the snapshot the reply comes from the catalog alone and reads no further file, which is
// why lists and write replies pass false.
Result<Json, CodeMessageError> scene_library_entry_view(const SceneLibraryStore& store, std::string_view entry_id,
                                                        bool with_snapshot) {
  const Json* entry = support::json_member(entries_of(store), entry_id);
  if (entry == nullptr) return std::unexpected(not_found_error());
  Json view = *entry;
  view.erase("operation_id");
  view.erase("request_hash");
  view["can_edit"] = true;
  view["can_use"] = true;
  if (!with_snapshot) return view;
  const Json file = TRY(read_scene_library_snapshot(store, entry_id));
  const Json* snapshot = support::json_member(file, "snapshot");
  view["snapshot"] = snapshot != nullptr ? *snapshot : Json();
  const Json* assets = support::json_member(file, "assets");
  // A scene file without its asset table counts as not found, so the previews are never silently
  // left out.
  if (assets == nullptr || !assets->is_object()) return std::unexpected(not_found_error());
  Json previews = Json::object();
  for (const auto& [key, record] : assets->items()) {
    Json preview = public_asset_record_view(record);
    if (preview.is_object()) preview["can_use"] = true;
    previews[key] = std::move(preview);
  }
  view["preview_assets"] = std::move(previews);
  return view;
}

Result<Json, CodeMessageError> list_scene_library_entries(const SceneLibraryStore& store) {
  Json list = Json::array();
  for (const auto& [id, entry] : entries_of(store).items()) list.push_back(TRY(scene_library_entry_view(store, id, false)));
  return list;
}

// Merges the project's own folders with those the entries use. It opens the store with its lock,
// so it fails with a conflict while another window holds it.
Result<std::set<std::string>, CodeMessageError> list_scene_library_folders(const ProjectSession& session) {
  const SceneLibraryStore store = TRY(open_scene_library_store(scene_library_root(session)));
  std::set<std::string> folders = session.state.folders;
  collect_scene_library_folders(store, folders);
  return folders;
}

Result<void, CodeMessageError> move_scene_library_folder(ProjectSession& session, std::string_view method,
                                                         const Json& body) {
  // Other methods don't touch existing folders and return before the lock is taken.
  if (method != "PATCH" && method != "DELETE") return {};
  SceneLibraryStore store = TRY(open_scene_library_store(scene_library_root(session)));
  // When no entry matches, the store goes out of scope here and releases its lock.
  if (!TRY(move_scene_library_entry_folders(store, method, body))) return {};
  session.pending_scene_library_store.reset();
  // The lock travels with the store, so the library stays closed to other writers for as long as
  // the session holds the change.
  session.pending_scene_library_store = std::move(store);
  return {};
}

// Writes the store's current catalog; this is what brings a pending folder move to disk.
Result<void, CodeMessageError> write_scene_library_catalog_file(const SceneLibraryStore& store) {
  return write_project_json_file(store.root, "catalog.json", store.catalog);
}

}  // namespace vornakel::local_authoring
