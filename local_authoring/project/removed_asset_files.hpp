#pragma once
// Asset files that a request left behind: after a commit, the files of records that the request
// removed or moved to another file; after a failed request, the files that only its discarded
// state named.
#include <filesystem>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// Deletes, in id order, the file of every record of `before` that no record of `after` names
// (two records may share one file). Paths that do not resolve, and removal failures, are
// skipped.
void remove_asset_files_no_longer_named(const std::filesystem::path& root, const Json& before, const Json& after);

}  // namespace vornakel::local_authoring
