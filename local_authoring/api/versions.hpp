#pragma once
// Versions: frozen copies of a draft's document, saved at the draft's current revision or
// filed from the web service.
#include <string>
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// A new version from the body's `draft_id` at its `draft_revision`; answers the record.
Result<Json, CodeMessageError> save_version_from_draft(ProjectSession& session, const Json& body);
// The same, answering the new record's id (the record is in the state's `versions`).
Result<std::string, CodeMessageError> store_version_from_draft(ProjectSession& session, const Json& body);

// Files a pulled version under `id` (replacing one of that id), marks the project as mirroring
// versions and commits. The caller holds the project lock.
Result<void, CodeMessageError> add_version_to_project(ProjectSession& session, std::string_view id, std::string_view name,
                                                      const Json& document);

}  // namespace vornakel::local_authoring
