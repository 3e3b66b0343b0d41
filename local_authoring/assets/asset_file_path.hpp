#pragma once
// Where an asset record's file lives: a regular file directly under the project's "assets".
#include <filesystem>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The record's `path` must be "assets/" and one safe file name of 1 to 200 bytes. A missing
// file resolves without further check; an existing one must be a regular file.
Result<std::filesystem::path, CodeMessageError> resolve_asset_file_path(const std::filesystem::path& root,
                                                                        const Json& record);

}  // namespace vornakel::local_authoring
