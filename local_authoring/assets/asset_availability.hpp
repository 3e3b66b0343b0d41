#pragma once
// Whether the assets a value refers to can be used in this project.
#include <filesystem>
#include <set>
#include <string>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Every id, and every id reached through `dependency_asset_ids` (each once), names a ready,
// unrevoked asset whose file path is sound; else `asset_unavailable` naming the id, or the
// path error.
Result<void, CodeMessageError> ensure_asset_available(const std::filesystem::path& root, const Json& assets,
                                                      const std::set<std::string>& ids);

}  // namespace vornakel::local_authoring
