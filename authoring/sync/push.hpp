#pragma once
// A push: one saved local version goes to the linked web world (or a new one) as a world
// archive. The pending entry is stored before any byte is sent, so an upload whose outcome is
// unknown is asked for again, never sent twice under a new operation id.
#include <optional>
#include <string>

#include "authoring/sync/web_sync.hpp"

namespace vornakel::authoring {

Result<Json, AuthoringClientError> push_web_version(const CurrentUser& user, LinkedProject& project,
                                                    const SyncPush& request);

// The earlier push's reply, or none when the service never got it.
Result<std::optional<Json>, AuthoringClientError> fetch_previous_push_result(const CurrentUser& user,
                                                                             const Pending& pending);

Json conflict_status_reply(const LinkedProject& project, const WebWorldState& state);

}  // namespace vornakel::authoring
