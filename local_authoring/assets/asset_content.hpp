#pragma once
// The bytes of one asset file for the webview, with the MIME type it is served as.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The most an asset file read for display may hold.
inline constexpr std::uint64_t asset_display_limit = 96ull * 1024 * 1024;

struct AssetContent {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
};

// A project asset of the open project by id: a ready, unrevoked record whose file is a
// regular file directly under "assets/" holding 1 byte to 96 MiB. Ids of the scene library
// ("scene-library:…") are refused until the library's asset files can be read.
Result<AssetContent, CodeMessageError> read_scene_library_asset(const ProjectSession& session, std::string_view asset_id);

}  // namespace vornakel::local_authoring
