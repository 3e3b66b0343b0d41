#pragma once
// Which MIME types each asset kind may carry, the file extension a MIME type stands for, and
// which entry names a world archive may hold. Pure text checks, no allocation.
#include <string_view>

namespace vornakel::asset_validation {

// Exact, case-sensitive pairs; an unknown or empty kind or MIME type is never allowed.
bool mime_type_allowed_for_asset_kind(std::string_view kind, std::string_view mime_type);

// Extension without a dot ("png", "vrm", ...); "bin" for anything unlisted. Static text.
std::string_view file_extension_for_mime_type(std::string_view kind, std::string_view mime_type);

// "assets/" and a plain file name of 1 to 200 bytes of [A-Za-z0-9._-], not "." or "..".
bool is_asset_file_path(std::string_view path);

// "manifest.json", "world.json" or an asset file path.
bool is_world_archive_entry_path(std::string_view path);

}  // namespace vornakel::asset_validation
