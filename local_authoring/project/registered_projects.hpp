#pragma once
// Stable identities: registered projects of the MCP server's registered mode, and web
// versions pulled into a project.
#include <string>
#include <string_view>
#include <utility>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// SHA-256 hex over the id, one zero byte and the path: renaming a world keeps its key, moving
// its folder changes it.
std::string registered_project_key(std::string_view id, std::string_view path);

// Opens the registered folder only while it still holds the registered world at the
// registered path; `project_not_registered` otherwise.
Result<ProjectSession, CodeMessageError> open_registered_project(std::string_view id, std::string_view path);

// ("version_" + SHA-256 hex of the web id as received, trimmed name). The same web version
// always gets the same local id.
Result<std::pair<std::string, std::string>, CodeMessageError> version_record_for_web_version(
    std::string_view web_version_id, std::string_view name);

// Component-wise path equality: "/" and "\" both separate, empty and "." components and a
// final separator do not count, letters keep their case.
bool same_registered_path(std::string_view a, std::string_view b);

}  // namespace vornakel::local_authoring
