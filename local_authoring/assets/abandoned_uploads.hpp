#pragma once
// An upload spans three requests, so its record stays "uploading" between them, and a process
// killed on the way leaves that record and the files of the upload behind. To tell those from
// the uploads of programs still running (a window and an MCP server may share the project),
// each process marks its uploads in ".vornakel/uploads/upload-XXXXXX": a file it holds under
// an exclusive flock for as long as it runs, listing the ids of the uploads it started. A mark
// nobody holds belongs to a process that ended. Marks are written and swept only under the
// project lock, so every function here expects the caller to hold it.
#include <filesystem>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Marks the new upload `asset_id` as this process's; called before its intent is committed.
Result<void, CodeMessageError> hold_upload(const std::filesystem::path& root, std::string_view asset_id);
// Forgets this process's uploads whose records in the committed `assets` are no longer
// "uploading" (completed or deleted); once none is left, the mark goes. Called after a commit:
// a completion that failed to commit is still this process's upload, which its client may try
// again.
void release_ended_uploads(const std::filesystem::path& root, const Json& assets);

// Takes out of `assets` every "uploading" record that no running process marks, and answers
// them (an object by id), removing the marks of ended processes. When a mark can't be read
// nothing is taken: the upload it may list must not lose its record.
Json drop_abandoned_uploads(const std::filesystem::path& root, Json& assets);

// Removes from "assets/" what killed uploads leave besides their records: temporary files of
// a write, and files of the names an upload gives that no record of `assets` names.
void remove_abandoned_upload_files(const std::filesystem::path& root, const Json& assets);

}  // namespace vornakel::local_authoring
