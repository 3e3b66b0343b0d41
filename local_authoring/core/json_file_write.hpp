#pragma once
// One-call JSON file write inside a folder: staged in a temporary file beside the target (path
// rules, no folder or link as target, pretty layout), then renamed over it.
#include <filesystem>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// A failed rename deletes the temporary file (`io_error`); the target keeps its old content.
Result<void, CodeMessageError> write_project_json_file(const std::filesystem::path& folder, std::string_view relative,
                                                       const Json& value);

}  // namespace vornakel::local_authoring
