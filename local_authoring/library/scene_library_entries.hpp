#pragma once
// Writing the scene library: saving a draft's scene as a new entry, changing an entry's name,
// folder and description, deleting it, and placing an entry's scene into a draft. Every write
// carries an operation id; the request hash makes a repeated request answer its recorded reply.
#include <string_view>

#include "local_authoring/library/scene_library_store.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

inline constexpr std::size_t kMaxSceneLibraryOperations = 2048;

Result<std::string, CodeMessageError> require_scene_library_operation_id(const Json& body);
Result<std::string, CodeMessageError> scene_library_request_sha256_hex(const Json& body);

// The recorded result of the same operation, nothing, or `operation_mismatch`.
Result<std::optional<Json>, CodeMessageError> find_scene_library_operation(const SceneLibraryStore& store,
                                                                           std::string_view kind,
                                                                           std::string_view entry_id, const Json& body);
// In memory; keeps the newest 2048 records.
Result<void, CodeMessageError> record_scene_library_operation(SceneLibraryStore& store, std::string_view kind,
                                                              std::string_view entry_id, const Json& body,
                                                              const Json& result);

// The draft's document (or the body's `document`) at the body's `expected_draft_revision`,
// checked against the project.
Result<Json, CodeMessageError> load_draft_at_expected_revision(const ProjectSession& session, const Json& body);

// Library scenes carry no participant's ownership.
void localize_scene_snapshot_ownership(Json& value);

Result<Json, CodeMessageError> save_draft_scene_to_library(const ProjectSession& session, SceneLibraryStore& store,
                                                           const Json& body);
Result<Json, CodeMessageError> patch_scene_library_entry(SceneLibraryStore& store, std::string_view entry_id,
                                                         const Json& body);
Result<Json, CodeMessageError> delete_scene_library_entry(SceneLibraryStore& store, std::string_view entry_id,
                                                          const Json& body);
// The placement plan for the front end; the entry's assets join the project (committed after).
Result<Json, CodeMessageError> instantiate_scene_library_entry(ProjectSession& session, const SceneLibraryStore& store,
                                                               std::string_view entry_id, const Json& body);

}  // namespace vornakel::local_authoring
