#pragma once
// The fixed limits of local assets as the front end is told them, and the rule for the folder
// paths that the asset, prefab, scene and avatar-set libraries share.
#include <set>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

Json asset_policy_json();

// "" (only when `allow_empty`) or "/"-joined segments: at most 160 characters, no control
// characters, no segment blank, "." or "..". Checked, never rewritten.
Result<void, CodeMessageError> validate_library_folder_path(std::string_view path, bool allow_empty);

}  // namespace vornakel::local_authoring
