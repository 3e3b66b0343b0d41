#pragma once
// After a committed request: the files of asset records that the request removed.
#include <filesystem>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// Deletes, in id order, the file of every record of `before` whose id is not in `committed`,
// unless a record that remains names the same file (two records may share one file). Paths
// that do not resolve, and removal failures, are skipped.
void remove_files_of_removed_assets(const std::filesystem::path& root, const Json& before, const Json& committed);

}  // namespace vornakel::local_authoring
