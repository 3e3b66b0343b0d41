#pragma once
// POST worlds/<w>/drafts/<d>/commands: one draft command (edit batch, undo, redo, lease) applied
// to a stored draft by world editing, as the local author.
#include <cstdint>
#include <optional>
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The acknowledgement; on success the commanded draft becomes the active one. The caller
// commits the state, or restores its copy on failure.
// With `since` (the draft revision the sender holds) the acknowledgement gains the member
// "follow": draft_changes_since that revision, with "validation", the verdict the draft's
// validation route would give now ({"valid": true, "local_assets_checked": true}, or
// {"valid": false, "code", "message"}), so that a window follows its own edit without reading
// the draft again.
Result<Json, CodeMessageError> handle_draft_command(ProjectSession& session, std::string_view draft_id,
                                                    const Json& body,
                                                    std::optional<std::uint64_t> since = std::nullopt);

}  // namespace vornakel::local_authoring
