#pragma once
// The project's library folders, which assets, prefabs and avatar sets share: the folder set
// and its changes, and moving items into one folder.
#include <string_view>

#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// {"folders": the folder set in order}.
Json library_folder_list(const ProjectState& state);

// POST creates `path` with its ancestors; PATCH renames `path` and everything below it to
// `new_path`; DELETE removes them. Assets and avatar sets in a renamed or removed folder follow
// (to the top level on removal); prefabs keep their folder. Replies the folder list.
Result<Json, CodeMessageError> change_library_folders(ProjectState& state, std::string_view method, const Json& body);

// Moves 1 to 500 items ({"kind": "asset" | "prefab" | "avatar_set", "id"}, or the older
// `asset_ids`) into `folder`; replies {"folders", "moved"}. Earlier items are moved in the
// state when a later one fails; the request cycle discards that state.
Result<Json, CodeMessageError> move_library_items_to_folder(ProjectState& state, const Json& body);

}  // namespace vornakel::local_authoring
