#pragma once
// A world version pulled from the web service, as a world archive, becomes a saved version: of
// the open project (its assets merged into the project's), or of a new project in a new or
// empty folder. The local id is derived from the web version id, so one web version always
// gets the same local id.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Answers the local version id; a version already held is answered without any change.
Result<std::string, CodeMessageError> import_web_version_into_project(ProjectSession& session,
                                                                      const std::filesystem::path& archive,
                                                                      std::string_view web_version_id,
                                                                      std::string_view name);

// A new project holding the pulled version and no draft, with its local version id.
Result<std::pair<ProjectSession, std::string>, CodeMessageError> import_web_version_into_new_folder(
    const std::filesystem::path& archive, const std::filesystem::path& target, std::string_view web_version_id,
    std::string_view name);

}  // namespace vornakel::local_authoring
