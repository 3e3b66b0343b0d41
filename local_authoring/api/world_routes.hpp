#pragma once
// Routes the router answers itself: the world and its settings, plain lists and reads of
// drafts, versions, history and jobs, the draft rename, and the fixed answers of a local
// project.
#include <string_view>

#include "local_authoring/core/project_state.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The one token a local project reports; no local route reads it.
inline constexpr std::string_view kLocalToken = "local";

Json world_list(const ProjectState& state);
Json local_characters();
Json local_dice_systems();
Json local_signed_in_user();
Json local_auth_config();
Json local_export_preview();

// `name`, `description` and `settings` (at `settings_revision`); answers the world summary.
Result<Json, CodeMessageError> change_world(ProjectState& state, const Json& body);
// The same change, answering nothing (for the text answer).
Result<void, CodeMessageError> store_world_change(ProjectState& state, const Json& body);

// The records of a table as stored, in id order.
Json record_list(const Json& table);
// A copy of the record, or `not_found`.
// The record of `id` in `table`, or not found; the value routes answer a copy, the text routes
// write it where it is.
Result<const Json*, CodeMessageError> find_record(const Json& table, std::string_view id);
Result<Json, CodeMessageError> record_read(const Json& table, std::string_view id);
Result<const Json*, CodeMessageError> find_draft_history(const ProjectState& state, std::string_view draft_id);
Result<Json, CodeMessageError> draft_history(const ProjectState& state, std::string_view draft_id);
// Only `name` may change (`draft_revision` is accepted and not compared); answers the draft view.
Result<Json, CodeMessageError> rename_draft(ProjectState& state, std::string_view draft_id, const Json& body);
// The same change, answering nothing (for the text answer).
Result<void, CodeMessageError> store_draft_name(ProjectState& state, std::string_view draft_id, const Json& body);

}  // namespace vornakel::local_authoring
