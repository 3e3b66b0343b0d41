#pragma once
// What a stopped export, import or pull may leave beside a project: staging files and folders
// named with a prefix and six random characters, held under a lock while in use. Only this
// program makes such names, and only it removes them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vornakel::local_authoring {

inline constexpr std::string_view kExportFilePrefix = ".vornakel-export-";
inline constexpr std::string_view kImportFolderPrefix = ".vornakel-import-";
inline constexpr std::string_view kPullFolderPrefix = ".vornakel-pull-";

// The names in `folder` made with `prefix`.
std::vector<std::string> staging_names(const std::filesystem::path& folder, std::string_view prefix);

// Takes the lock a running export or import holds its staging file or folder under; without
// `wait`, false at once where another holds it.
bool lock_staging(int fd, bool wait);

// Removes the files and folders of `folder` named with `prefix` that no running export or import
// holds.
void remove_abandoned_staging(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace vornakel::local_authoring
