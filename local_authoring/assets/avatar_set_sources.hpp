#pragma once
// Avatar sets that documents and preview sessions choose, resolved against the project: each
// reference receives the set's session view, and a session state also receives the table of
// every set the local author may choose.
#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The record in the shape the session's avatar choice carries; asset motions whose asset is
// no longer ready are left out, the others gain the asset's content hash and duration.
Json avatar_set_session_view(const Json& assets, const Json& record);

// In place: an object's non-empty `avatar_set_id` must name a set (else
// `avatar_set_unavailable`) and gains `avatar_asset_id` and `avatar_config`; an `avatar`
// object whose `set_id` names a set becomes that set's view. Bookkeeping members (`history`,
// `operations`, `checkpoints`, `avatar_config`, `_avatar_set_sources`) are not entered.
Result<void, CodeMessageError> resolve_participant_avatar_set(const ProjectState& state, Json& value);
// Whether that resolution would change `value` or refuse it; false means it leaves it as it is.
bool needs_participant_avatar_resolution(const ProjectState& state, const Json& value);
// The steps of that answer, for a walk that serves other questions too: whether the member itself
// (not what it holds) is one the resolution acts on, and whether the resolution enters a member.
bool member_needs_participant_avatar_resolution(const ProjectState& state, std::string_view key, const Json& member);
bool entered_by_participant_avatar_resolution(std::string_view key);
// The same answer for a document whose collections `texts` holds as they were last written (and
// nothing changed since): a collection whose text holds no `avatar_set_id` or `avatar` member
// key is not walked.
bool needs_participant_avatar_resolution(const ProjectState& state, const Json& document,
                                         const support::JsonEntryTexts& texts);

// The resolution, then, for a tree with an object `participants`, `_avatar_set_sources`:
// one entry per set of the project with its view and whether its assets are available.
Result<void, CodeMessageError> attach_avatar_set_sources_to_session(const std::filesystem::path& root,
                                                                    const ProjectState& state, Json& value);

}  // namespace vornakel::local_authoring
