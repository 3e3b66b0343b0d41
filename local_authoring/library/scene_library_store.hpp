#pragma once
// The scene library: a folder of saved scenes with copies of the asset files they need, shared
// by every project whose session points to the same folder. `catalog.json` holds the entries
// and the records of repeatable operations; scenes/<id>.json the snapshots; assets/ the files.
// The exclusive, non-waiting lock on `lock` is the library's only guard, taken for every
// route, read-only ones included.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "local_authoring/project/open_scene_library.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

struct ProjectSession;

// The session's library folder, or ".vornakel/scene-library" under the project root.
std::filesystem::path scene_library_root(const ProjectSession& session);

Result<SceneLibraryStore, CodeMessageError> open_scene_library_store(const std::filesystem::path& root);
// The catalog as it stands, without the lock and without creating anything: only for reading
// files that are never rewritten in place (snapshots, content-named asset files).
Result<SceneLibraryStore, CodeMessageError> view_scene_library_unlocked(const std::filesystem::path& root);

Result<Json, CodeMessageError> read_scene_library_snapshot(const SceneLibraryStore& store, std::string_view entry_id);
Result<Json, CodeMessageError> scene_library_entry_view(const SceneLibraryStore& store, std::string_view entry_id,
                                                        bool with_snapshot);
Result<Json, CodeMessageError> list_scene_library_entries(const SceneLibraryStore& store);

// The project's folders and those of the library's entries, with their ancestors.
Result<std::set<std::string>, CodeMessageError> list_scene_library_folders(const ProjectSession& session);

// PATCH and DELETE of an asset folder, applied to the entries in it; a store that changed is
// parked in the session until the project commit has succeeded.
Result<void, CodeMessageError> move_scene_library_folder(ProjectSession& session, std::string_view method,
                                                         const Json& body);

// The finishing step of a committed request: `catalog.json` of the parked store, atomically.
Result<void, CodeMessageError> write_scene_library_catalog_file(const SceneLibraryStore& store);

// The answer to a request under "scene-library" that no route takes, once the library opened.
CodeMessageError unsupported_scene_library_operation();

CodeMessageError scene_library_lock_conflict_error();

}  // namespace vornakel::local_authoring
