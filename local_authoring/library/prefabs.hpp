#pragma once
// Prefabs ("部品"): reusable groups of world objects with everything they need, kept in the
// project state's `prefabs`. Their user-set metadata, the routes that list, read, change and
// remove them, creation from a selection and the prefab JSON file.
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Exactly the nine metadata members (`name`, `folder`, `description`, `tags`,
// `thumbnail_asset_id`, `source`, `license`, `shared`, `export_allowed`), each taken from the
// source or defaulted; other members of the source are ignored.
Result<Json, CodeMessageError> normalize_prefab_metadata(const Json& source);

// PATCH prefabs/<id>: `expected_revision` and metadata members only.
Result<Json, CodeMessageError> change_prefab_metadata(ProjectState& state, std::string_view id, const Json& body);
// DELETE prefabs/<id>.
Result<Json, CodeMessageError> delete_prefab(ProjectState& state, std::string_view id);
Result<Json, CodeMessageError> read_prefab(const ProjectState& state, std::string_view id);

// The selection's objects and everything they depend on as a self-contained world document.
Result<Json, CodeMessageError> collect_prefab_contents(const Json& source, const Json& object_ids);
// POST prefabs.
Result<Json, CodeMessageError> create_prefab_from_selection(ProjectSession& session, const Json& body);

// POST exports and POST imports: each answers a finished job kept in the project's `jobs`.
Result<Json, CodeMessageError> export_prefab_json(ProjectSession& session, const Json& body);
Result<Json, CodeMessageError> import_prefab_json(ProjectSession& session, const Json& body);

}  // namespace vornakel::local_authoring
