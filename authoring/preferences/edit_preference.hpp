#pragma once
// The user's edit mode for AI edits, kept in "authoring.json.edit.json" beside authoring.json.
#include <filesystem>

#include "local_authoring/mcp/draft_write_access.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

using local_authoring::mcp::DraftEditMode;

// authoring.json's path with ".edit.json" appended to its last component.
std::filesystem::path edit_preference_path(const std::filesystem::path& authoring_config);

// "overwrite" when there is no file; a file that can't be read or isn't exactly one mode (the
// JSON text "overwrite" or "copy", or {"overwrite": null} / {"copy": null}) is an error.
Result<DraftEditMode, CodeMessageError> load_edit_preference(const std::filesystem::path& authoring_config);

// Writes the mode's JSON text and a line feed; the old file is not read, so a broken one is
// simply replaced.
Result<void, CodeMessageError> save_edit_preference(const std::filesystem::path& authoring_config, DraftEditMode mode);

}  // namespace vornakel::authoring
