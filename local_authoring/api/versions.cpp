#include "local_authoring/api/versions.hpp"

#include <string>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/api/drafts.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/project/session_reload.hpp"

namespace vornakel::local_authoring {

namespace {

using support::member_or_null;

}  // namespace

Result<std::string, CodeMessageError> store_version_from_draft(ProjectSession& session, const Json& body) {
  ProjectState& state = session.state;
  const std::string* draft_id = support::json_string_member(body, "draft_id");
  if (draft_id == nullptr) return std::unexpected(not_found_error());
  const Json* draft = support::json_member(state.drafts, *draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  if (!support::json_equal(member_or_null(body, "draft_revision"), member_or_null(*draft, "draft_revision")))
    return std::unexpected(new_code_message_error("conflict", "下書きが更新されています。読み直してから保存してください。"));
  const Json& document = member_or_null(*draft, "document");
  // The texts of the draft's document as the files hold it: the version's text is copied from them.
  const support::JsonEntryTexts* texts = session.draft_facts.texts(*draft_id, session.known_files);
  // A draft known to pass the document check needs only its project references looked at; the
  // version leaves the draft as it is, so it stays known.
  if (session.draft_facts.checked(*draft_id, session.known_files)) {
    TRY(check_known_draft_project_refs(session, *draft_id, document));
    session.draft_facts.keep_checked();
    // Nor does it change what the document names: the manifest is written from the ids known.
    session.draft_facts.keep_asset_ids(*draft_id, session.known_files);
  } else {
    TRY(check_incoming_document(session, document));
    session.draft_facts.keep_texts();
  }
  std::string name;
  if (body.contains("name"))
    name = TRY(require_text_field(body, "name", 120));
  else
    name = "バージョン " + std::to_string(state.versions.size() + 1);
  std::string id = new_local_record_id("version");
  Json& record = state.versions[id];
  record = Json::object();
  record["created_at"] = support::now_unix_millis();
  record["document"] = kept_version_document(document, texts);
  record["id"] = id;
  record["name"] = std::move(name);
  record["source_draft_id"] = *draft_id;
  record["source_revision"] = member_or_null(*draft, "draft_revision");
  record["world_id"] = member_or_null(state.world, "id");
  return id;
}

Result<Json, CodeMessageError> save_version_from_draft(ProjectSession& session, const Json& body) {
  const std::string id = TRY(store_version_from_draft(session, body));
  return session.state.versions[id];
}

Result<void, CodeMessageError> add_version_to_project(ProjectSession& session, std::string_view id, std::string_view name,
                                                      const Json& document) {
  TRY(check_incoming_document(session, document));
  const std::string* world_id = support::json_string_member(session.state.world, "id");
  if (world_id == nullptr) return std::unexpected(not_found_error());
  session.state.version_texts.forget();  // a version of that id may be replaced
  session.state.versions[std::string(id)] = Json{
      {"id", id},
      {"world_id", *world_id},
      {"name", name},
      {"created_at", support::now_unix_millis()},
      {"document", kept_version_document(document)}};
  session.state.mirror_versions = true;
  return commit_project_session(session);
}

}  // namespace vornakel::local_authoring
