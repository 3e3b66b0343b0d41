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

// Every request whose first segment is "avatar-sets".
Result<Json, CodeMessageError> avatar_set_route(ProjectSession& session, std::string_view method,
                                                const std::vector<std::string>& segments, const Json& body);

}  // namespace vornakel::local_authoring
