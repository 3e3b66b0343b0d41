#pragma once
// The folders the MCP server may be pointed at by its start-up arguments or its registry.
#include <filesystem>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// An absolute path without "." or ".." components whose every folder on the way, not only the
// last, is a plain folder (no link anywhere); gives its canonical path.
Result<std::filesystem::path, CodeMessageError> check_allowed_folder_path(std::string_view path);

}  // namespace vornakel::local_authoring
