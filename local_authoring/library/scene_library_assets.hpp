#pragma once
// The scene library's asset files: assets/<SHA-256>.bin, one file for every entry whose scene
// uses the same content. Copies stream through a temporary file and are checked against the
// record they come with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/library/scene_library_store.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

struct CopiedAsset {
  std::uint64_t size = 0;
  std::string content_hash;
};

// Copies the source into `destination_root` at `destination` (or, when none is given, at
// "assets/" + digest + ".bin"), never over other content: an existing destination must hold
// the same bytes.
Result<CopiedAsset, CodeMessageError> store_scene_library_assets(const std::filesystem::path& source,
                                                                 const std::filesystem::path& destination_root,
                                                                 std::optional<std::string_view> destination,
                                                                 const Json& record);

Result<std::filesystem::path, CodeMessageError> resolve_scene_library_asset_path(const SceneLibraryStore& store,
                                                                                 const Json& record);

// "scene-library:<entry id>:<asset key>" from the library, any other id from the project.
Result<AssetBytes, CodeMessageError> read_scene_library_asset(const ProjectSession& session,
                                                                            std::string_view asset_id);

// Deletes every file of `assets` that no entry's snapshot names.
Result<void, CodeMessageError> remove_scene_library_entry_files(const SceneLibraryStore& store);

}  // namespace vornakel::local_authoring
