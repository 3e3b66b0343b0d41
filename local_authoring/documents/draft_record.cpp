/*
 * Builds the stored record of a draft and the view of it that is handed out. A new record gets
 * every member at once, with the document moved in. The view is worked on as a copy, so resolving
 * avatar sets and adding assets leave the stored draft as it was.
 */
#include "local_authoring/documents/draft_record.hpp"

#include <utility>

#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"

namespace vornakel::local_authoring {

Json new_draft_record(std::string_view world_id, std::string_view draft_id, std::string_view name,
                      Json document, const support::Clock& clock) {
  Json draft = Json::object();
  draft["id"] = draft_id;
  draft["world_id"] = world_id;
  draft["owner"] = kLocalAuthor;
  draft["editors"] = Json::array();
  draft["name"] = name;
  draft["document"] = std::move(document);
  // Typed explicitly so that the JSON number is stored as unsigned; a plain 0 would make it a
  // signed one.
  draft["draft_revision"] = std::uint64_t{0};
  draft["entity_revisions"] = Json::object();
  draft["operations"] = Json::object();
  draft["history"] = Json::array();
  draft["redo"] = Json::object();
  draft["leases"] = Json::object();
  draft["created_at"] = support::now_unix_millis(clock);
  return draft;
}

Result<Json, CodeMessageError> draft_view(const ProjectState& state, std::string_view draft_id) {
  const Json* record = support::json_member(state.drafts, draft_id);
  if (record == nullptr) return std::unexpected(not_found_error());
  // Copies the whole record, document included, so the cost of a view grows with the document.
  Json view = *record;
  if (!view.is_object()) return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));
  if (Json* document = support::json_member(view, "document")) TRY(resolve_participant_avatar_set(state, *document));
  // Replaces any `assets` member the record itself may hold.
  view["assets"] = project_asset_views_with_urls(state.assets);
  return view;
}

Result<std::string, CodeMessageError> draft_id_of_entry(const Json& entry) {
  const std::string* draft_id = support::json_string_member(entry, "draft_id");
  if (draft_id == nullptr) return std::unexpected(not_found_error());
  return *draft_id;
}

}  // namespace vornakel::local_authoring
