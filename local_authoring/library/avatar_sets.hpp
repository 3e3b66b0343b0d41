#pragma once
// Avatar sets: one avatar model of the project with the motions it plays per locomotion slot
// and its body measures, kept in the project state's `avatar_sets` and served under
// "avatar-sets". Every write rebuilds the whole record from the request.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The complete record for `id` at `revision`, checked against the project's current assets:
// `name`, `avatar_asset_id`, `folder`, `motions`, `height`, `rotation_y` and `eye_height` are
// read, everything else of the request is dropped.
Result<Json, CodeMessageError> normalize_avatar_set(const std::filesystem::path& root, const ProjectState& state,
                                                    std::string_view id, const Json& request, std::uint64_t revision,
                                                    const support::Clock& clock = support::SystemClock::instance());

// The routes under "avatar-sets". The list: every record, in id order.
Json list_avatar_sets(const ProjectState& state);
// One record; `not_found` for an unknown id.
Result<Json, CodeMessageError> read_avatar_set(const ProjectState& state, const std::string& id);
// A new record from the body, its id "avatar_set_" and a fresh one.
Result<Json, CodeMessageError> create_avatar_set(ProjectSession& session, const Json& body);
// The body's `revision` must be the stored one; its members are merged over the record.
Result<Json, CodeMessageError> change_avatar_set(ProjectSession& session, const std::string& id, const Json& body);
// Refused while a draft, a version, a prefab or the running preview uses the set; {"ok": true}.
Result<Json, CodeMessageError> delete_avatar_set(ProjectSession& session, const std::string& id);
// The answer to any other request under "avatar-sets".
CodeMessageError unsupported_avatar_set_operation();

}  // namespace vornakel::local_authoring
