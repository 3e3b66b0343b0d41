/*
 * Builds a session state from a draft so that it can be tried locally, and runs a single
 * automation event on such a state. The draft, its revision, its document and its project
 * references are checked first; then the state is made, given the project's assets and avatar
 * sets, and joined by the local author. The project session is taken as const throughout, and the
 * changes go into the new state. Errors of the domain layer are passed on with their own code and
 * message.
 */
#include "local_authoring/api/automation_preview_route.hpp"

#include <string>

#include "domain/participants/joining.hpp"
#include "domain/automation/automation_preview.hpp"
#include "domain/lifecycle/session_start.hpp"
#include "domain/session/state_access.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"

namespace vornakel::local_authoring {

namespace {

using domain::member_or_null;

// The ready assets by id (a revoked one included) with the local author as owner.
Json asset_use_sources(const Json& assets) {
  Json sources = Json::object();
  if (!assets.is_object()) return sources;
  for (auto it = assets.begin(); it != assets.end(); ++it) {
    const std::string* status = support::json_string_member(it.value(), "status");
    if (status == nullptr || *status != "ready") continue;
    // A missing kind or metadata is stored as null, so each source has the same three members.
    sources[it.key()] = Json{{"kind", member_or_null(it.value(), "kind")},
                             {"metadata", member_or_null(it.value(), "metadata")},
                             {"owner_identity_id", kLocalAuthor}};
  }
  return sources;
}

}  // namespace

Result<Json, CodeMessageError> start_local_preview_session(const ProjectSession& session, std::string_view draft_id,
                                                           const Json& body, support::RandomSource& random) {
  const Json* draft = support::json_member(session.state.drafts, draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  // Guards against trying a draft that has changed since the caller read it: with the draft at 5,
  // a body with 4 gets conflict. A body without the member compares as null.
  if (!support::json_equal(member_or_null(*draft, "draft_revision"), member_or_null(body, "draft_revision")))
    return std::unexpected(new_code_message_error("conflict", "下書きを読み直してから試してください。"));
  const Json& document = member_or_null(*draft, "document");
  // Only success or failure matters here; the session is built from the raw document below.
  TRY(parse_world_document(document));
  TRY(check_document_project_refs(session, document));

  const std::string session_id = support::new_prefixed_id("local_preview", random);
  const std::string* world_id = support::json_string_member(session.state.world, "id");
  // A project world without an id string gives an empty world id and no error.
  Json state = domain::session_state_from_draft(session_id, world_id != nullptr ? *world_id : std::string(), "",
                                                kLocalAuthor, "ローカル試遊", document, random);
  Json& settings = state["settings"];
  // The member is made an object first, so that a key can be set on it even if the draft brought
  // no settings.
  if (!settings.is_object()) settings = Json::object();
  // Comes from the project's world, not from the draft, and is null when the world does not set
  // it.
  settings["dice_system"] = member_or_null(member_or_null(session.state.world, "settings"), "dice_system");
  state["preview_only"] = true;
  state["source_draft_id"] = draft_id;
  state["source_draft_revision"] = member_or_null(*draft, "draft_revision");
  // The three asset entries set here are the ones add_preview_session_asset_ids skips by name.
  // Renaming one, or adding another full table, needs the same change there, or every listed asset
  // will count as in use.
  state["assets"] = project_asset_views_with_urls(session.state.assets);
  state["asset_use_catalog"] = state["assets"];
  state["_asset_use_sources"] = asset_use_sources(session.state.assets);
  TRY(attach_avatar_set_sources_to_session(session.root, session.state, state));
  // Joining comes last, so it works on a state that already holds the assets and avatar sets.
  if (auto joined = domain::join_session_participant(state, kLocalAuthor, "ローカル制作", "gm", random); !joined)
    return std::unexpected(api_error_from_domain(joined.error()));
  return state;
}

Result<Json, CodeMessageError> preview_draft_automation(const ProjectSession& session, std::string_view draft_id,
                                                        const Json& body) {
  // The state lives only in this call; whatever the event changes in it is discarded on return,
  // and only the report goes back.
  Json state = TRY(start_local_preview_session(session, draft_id, body));
  // Acts under the same identity that was joined as "gm" above, with the current time in
  // milliseconds.
  auto report = domain::preview_automation_event(state, kLocalAuthor, member_or_null(body, "event"),
                                                 static_cast<std::int64_t>(support::now_unix_millis()));
  if (!report) return std::unexpected(api_error_from_domain(report.error()));
  return std::move(*report);
}

}  // namespace vornakel::local_authoring
