#include "local_authoring/api/draft_commands.hpp"

#include <optional>
#include <set>
#include <string>

#include "domain/admission/draft_operation.hpp"
#include "local_authoring/api/draft_follow.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "protocol/commands/session_command.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

// The asset ids one value of an entity names as a member of its collection (or of the document).
std::set<std::string> entity_asset_ids(std::string_view id, const Json& value) {
  std::set<std::string> ids;
  validation::collect_asset_ids_from_entry(id, value, ids, validation::AssetReferenceMode::document);
  return ids;
}

// Whether the command's history entry changed no entity in what it names: the document then names
// the assets it named before. The collections whose entry ids are asset ids count as changed.
bool names_the_same_assets(const Json& draft, const Json& ack) {
  const Json* history_id = support::json_member(support::member_or_null(ack, "result"), "history_id");
  if (history_id == nullptr) return true;  // a lease command leaves the document alone
  const Json& history = support::member_or_null(draft, "history");
  if (!history.is_array()) return false;
  for (std::size_t i = history.size(); i-- > 0;) {
    if (!support::json_equal(support::member_or_null(history[i], "id"), *history_id)) continue;
    const Json& changes = support::member_or_null(history[i], "changes");
    if (!changes.is_array()) return false;
    for (const Json& change : changes) {
      const std::string* collection = support::json_string_member(change, "collection");
      const std::string* id = support::json_string_member(change, "id");
      if (collection == nullptr || id == nullptr || *collection == "asset_refs" || *collection == "model_lod_sets")
        return false;
      if (entity_asset_ids(*id, support::member_or_null(change, "before")) !=
          entity_asset_ids(*id, support::member_or_null(change, "after")))
        return false;
    }
    return true;
  }
  return false;
}

Json validation_verdict(const Result<void, CodeMessageError>& checked) {
  if (checked) return Json{{"local_assets_checked", true}, {"valid", true}};
  return Json{{"code", checked.error().code}, {"message", checked.error().message}, {"valid", false}};
}

// What the validation route would answer of the draft as the command left it. An edit passed
// the document rules on its way; where its reference check was of what it wrote alone, the
// gate is asked again of the whole document (what it names is known, so that costs what the
// asset and avatar set tables hold); a replay or a lease command checked nothing.
Json verdict_after_command(const ProjectSession& session, std::string_view draft_id, const Json& document, bool edited,
                           bool whole_gate_passed) {
  if (!edited) return validation_verdict(check_incoming_document(session, document));
  if (whole_gate_passed) return validation_verdict({});
  const support::JsonEntryTexts* texts = session.draft_memory.texts_of_this_request(draft_id);
  const std::set<std::string>* asset_ids = session.draft_memory.asset_ids_of_this_request(draft_id);
  if (texts != nullptr && asset_ids != nullptr)
    return validation_verdict(check_document_project_refs(session.root, session.state, document, *texts, *asset_ids));
  return validation_verdict(check_document_project_refs(session, document));
}

}  // namespace

Result<Json, CodeMessageError> handle_draft_command(ProjectSession& session, std::string_view draft_id,
                                                    const Json& body, std::optional<std::uint64_t> since) {
  // The one reading of the command; world editing takes it beside the body as sent, which the
  // operation log keeps.
  const auto command = protocol::read_draft_command_json(body);
  if (!command) return std::unexpected(invalid_request_error(command.error().to_string()));
  const Json* payload = support::json_member(body, "payload");
  TRY(check_document_project_refs(session, payload != nullptr ? *payload : Json(nullptr)));
  Json* draft = support::json_member(session.state.drafts, draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  domain::DraftDocumentMemory edit =
      session.draft_memory.start_edit(draft_id, support::member_or_null(*draft, "document"), session.known_files);
  const bool checked_before = edit.known_valid;
  // Where the edit's check is the whole one, the gate's questions on each object are asked as
  // that check reads it.
  DocumentObjectRefs objects(session.state);
  auto ack = domain::apply_draft_operation(*draft, kLocalAuthor, body, *command,
                                           static_cast<std::int64_t>(support::now_unix_millis()),
                                           support::OsRandomSource::instance(), &edit,
                                           checked_before ? nullptr : &objects);
  session.draft_memory.finish_edit(draft_id, edit);
  if (!ack) return std::unexpected(api_error_from_domain(ack.error()));
  // The payload holds the operations as sent, not the document they make: what the edit wrote,
  // in the document's own shape, meets the rules a save of the draft would apply, and so does the
  // whole document where the edit's own check was a whole one. A refusal leaves the draft to the
  // request cycle, which keeps nothing of a failed request.
  std::optional<std::set<std::string>> named;
  const bool edited = !edit.written.is_null();
  if (edited) {  // a lease command or a replay wrote nothing
    if (checked_before)
      TRY(check_document_project_refs(session, edit.written));
    else  // the whole document's check collects what it names, which the commit's manifest takes
      TRY(check_document_project_refs(session.root, session.state, support::member_or_null(*draft, "document"), named,
                                      objects));
  }
  if (named)
    session.draft_memory.note_edited_asset_ids(draft_id, std::move(*named));
  else if (!names_the_same_assets(*draft, *ack))
    session.draft_memory.forget_asset_ids();
  session.state.active_draft_id = std::string(draft_id);
  if (since) {
    Json follow = draft_changes_since(*draft, *since);
    follow["validation"] =
        verdict_after_command(session, draft_id, support::member_or_null(*draft, "document"), edited, !checked_before);
    (*ack)["follow"] = std::move(follow);
  }
  return std::move(*ack);
}

}  // namespace vornakel::local_authoring
