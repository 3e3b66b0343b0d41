#pragma once
// The gate every value passes before it is stored in the project or run: it may refer only to
// avatar sets the project holds and to assets that are ready, unrevoked and present on disk,
// and it must keep the asset kind and effect synchronisation rules.
#include <filesystem>
#include <set>
#include <string>

#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Adds every non-empty text under `set_id` or `avatar_set_id`, not entering `history`,
// `operations`, `checkpoints` or `_avatar_set_sources`.
void collect_avatar_set_source_ids(const Json& value, std::set<std::string>& ids);

// Changes nothing; the first failure is the answer.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value);

}  // namespace vornakel::local_authoring
