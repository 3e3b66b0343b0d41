#pragma once
// The gate every value passes before it is stored in the project or run: it may refer only to
// avatar sets the project holds and to assets that are ready, unrevoked and present on disk,
// and it must keep the asset kind and effect synchronisation rules.
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// What validation::collect_referenced_avatar_set_ids adds, for a document whose collections
// `texts` holds as they were last written (and nothing changed since): a collection whose text
// holds no `set_id` or `avatar_set_id` member key is not walked.
void collect_referenced_avatar_set_ids(const Json& document, const support::JsonEntryTexts& texts,
                                       std::set<std::string>& ids);

// Changes nothing; the first failure is the answer.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value);
// The same; where the value passes and was read as it is (no avatar set resolved into a copy of
// it), `named` gets the asset ids it names, as the walk of the manifest collects them from a
// document held as a tree.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value,
                                                           std::optional<std::set<std::string>>& named);
// The same answer for a document known to name `asset_ids` (what the walk of the manifest
// collects from it) whose collections `texts` holds as they were last written: what it names is
// taken from those instead of walking it, and only the collections whose text can choose an
// avatar set are walked for one.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& document, const support::JsonEntryTexts& texts,
                                                           const std::set<std::string>& asset_ids);

}  // namespace vornakel::local_authoring
