#pragma once
// A short description of a project: from a folder on disk without the lock (through the
// index reader), or from a project open in this process.
#include <filesystem>
#include <string>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// {drafts (active first, then by id), id, local: true, name, path, settings, versions (by id)}.
// Reads the journal when one exists, else ".vornakel/project.json"; takes no lock.
Result<Json, CodeMessageError> read_project_summary_unlocked(const std::filesystem::path& folder);

// The same summary from the session's state; never fails.
Json open_project_world_summary(const ProjectSession& session);
// Its compact text, written straight from the state.
Result<void, CodeMessageError> write_open_project_world_summary(const ProjectSession& session, support::ByteSink& sink);

// The world record's id when it is a text, else `not_found`.
Result<std::string, CodeMessageError> open_project_world_id(const ProjectSession& session);

}  // namespace vornakel::local_authoring
