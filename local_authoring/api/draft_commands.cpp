#include "local_authoring/api/draft_commands.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/admission/draft_operation.hpp"
#include "local_authoring/api/draft_follow.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/documents/project_refs.hpp"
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

// The draft's own history entry of an edit, or null.
const Json* history_entry(const Json& draft, const Json& ack) {
  const Json* id = support::json_member(support::member_or_null(ack, "result"), "history_id");
  const Json& history = support::member_or_null(draft, "history");
  if (id == nullptr || !history.is_array()) return nullptr;
  for (std::size_t i = history.size(); i-- > 0;)
    if (support::json_equal(support::member_or_null(history[i], "id"), *id)) return &history[i];
  return nullptr;
}

// What an edit wrote, as the gate's check of rewritten entries takes it: the keys of the entries
// of each collection it wrote (those it removed too), and the document as it was before, in those
// entries alone. None where it wrote a member of the document itself other than the two that
// name no asset or avatar set (its declared capabilities and its first scene).
struct RewrittenByEdit {
  RewrittenEntries rewritten;
  Json before = Json::object();
};
std::optional<RewrittenByEdit> rewritten_by_edit(const Json& written, const Json& document, const Json& history_entry) {
  if (!written.is_object()) return std::nullopt;
  RewrittenByEdit out;
  const auto note = [&](const std::string& member, const std::string& key) {
    std::vector<std::string>& keys = out.rewritten[member];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    Json& entries = out.before[member];
    if (!entries.is_object()) entries = Json::object();
  };
  for (const auto& [member, value] : written.items()) {
    if (member == "feature_declarations" || member == "initial_scene_id") continue;
    if (!value.is_object() || !support::member_or_null(document, member).is_object()) return std::nullopt;
    for (const auto& [key, entry] : value.items()) note(member, key);
  }
  // Removed entries are in the history alone; the values before are its, or else unchanged.
  const Json& changes = support::member_or_null(history_entry, "changes");
  if (changes.is_array())
    for (const Json& change : changes) {
      const std::string* collection = support::json_string_member(change, "collection");
      const std::string* id = support::json_string_member(change, "id");
      if (collection == nullptr || id == nullptr || *collection == "document") continue;
      note(*collection, *id);
      const Json& before = support::member_or_null(change, "before");
      if (!before.is_null()) out.before[*collection][*id] = before;
    }
  for (const auto& [member, keys] : out.rewritten)
    for (const std::string& key : keys)
      if (!out.before[member].contains(key))
        if (const Json* now = support::json_member(support::member_or_null(document, member), key)) out.before[member][key] = *now;
  return out;
}

// What the command leaves known of the draft beside its acknowledgement.
struct CommandFacts {
  bool edited = false;             // it wrote the document (not a replay or a lease command)
  bool whole_gate_passed = false;  // the reference gate was asked of the whole document
  // The avatar sets the document chose when it was last known to pass the gate, read as it is,
  // against the tables it has now (before the command).
  std::optional<std::set<std::string>> passed_set_ids;
};

// What the validation route would answer of the draft as the command left it. An edit passed
// the document rules on its way; where its reference check was of what it wrote alone, the gate
// is asked again: of the entries it rewrote where the document passed it before, else of the
// whole document (what it names is known, which spares a walk of it); a replay or a lease
// command checked nothing. Where the gate passes read as it is, that is noted for the next one.
Json verdict_after_command(ProjectSession& session, std::string_view draft_id, const Json& draft, const Json& ack,
                           const Json& written, const CommandFacts& facts) {
  const Json& document = support::member_or_null(draft, "document");
  if (!facts.edited) return validation_verdict(check_incoming_document(session, document));
  if (facts.whole_gate_passed) return validation_verdict({});
  const support::JsonEntryTexts* texts = session.draft_facts.texts_of_this_request(draft_id);
  const std::set<std::string>* asset_ids = session.draft_facts.asset_ids_of_this_request(draft_id);
  if (texts == nullptr || asset_ids == nullptr) return validation_verdict(check_document_project_refs(session, document));
  const auto noted = [&](std::set<std::string> set_ids, bool tables_held) {
    session.draft_facts.note_passed_references(draft_id, std::move(set_ids), session.state.assets, session.state.avatar_sets,
                                                tables_held);
    return validation_verdict({});
  };
  if (facts.passed_set_ids) {
    const Json* entry = history_entry(draft, ack);
    if (const auto rewritten = entry != nullptr ? rewritten_by_edit(written, document, *entry) : std::nullopt)
      if (auto checked = check_rewritten_entries_project_refs(session.root, session.state, rewritten->before, document,
                                                              rewritten->rewritten, *facts.passed_set_ids, *asset_ids)) {
        if (!*checked) return validation_verdict(std::unexpected(std::move(*checked).error()));
        return noted(std::move(**checked), true);
      }
  }
  std::optional<std::set<std::string>> chosen;
  if (auto checked = check_document_project_refs(session.root, session.state, document, *texts, *asset_ids, &chosen); !checked)
    return validation_verdict(checked);
  return chosen ? noted(std::move(*chosen), false) : validation_verdict({});
}

}  // namespace

Result<Json, CodeMessageError> handle_draft_command(ProjectSession& session, std::string_view draft_id,
                                                    const Json& body, std::optional<std::uint64_t> since) {
  // The one reading of the command; world editing takes it beside the body as sent, which the
  // operation log keeps.
  const auto command = domain::read_draft_command(body);
  if (!command) return std::unexpected(invalid_request_error(command.error().to_string()));
  const Json* payload = support::json_member(body, "payload");
  TRY(check_document_project_refs(session, payload != nullptr ? *payload : Json(nullptr)));
  Json* draft = support::json_member(session.state.drafts, draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  CommandFacts facts;
  if (since)
    if (const auto* set_ids = session.draft_facts.passed_references(draft_id, session.known_files, session.state.assets,
                                                                     session.state.avatar_sets))
      facts.passed_set_ids = *set_ids;
  domain::DraftDocumentMemory edit =
      session.draft_facts.start_edit(draft_id, support::member_or_null(*draft, "document"), session.known_files);
  const bool checked_before = edit.known_valid;
  // Where the edit's check is the whole one, the gate's questions on each object are asked as
  // that check reads it.
  DocumentObjectRefs objects(session.state);
  auto ack = domain::apply_draft_operation(*draft, kLocalAuthor, body, *command,
                                           static_cast<std::int64_t>(support::now_unix_millis()),
                                           support::OsRandomSource::instance(), &edit,
                                           checked_before ? nullptr : &objects);
  session.draft_facts.finish_edit(draft_id, edit);
  if (!ack) return std::unexpected(api_error_from_domain(ack.error()));
  // The payload holds the operations as sent, not the document they make: what the edit wrote,
  // in the document's own shape, meets the rules a save of the draft would apply, and so does the
  // whole document where the edit's own check was a whole one. A refusal leaves the draft to the
  // request cycle, which keeps nothing of a failed request.
  std::optional<std::set<std::string>> named;
  facts.edited = !edit.written.is_null();
  facts.whole_gate_passed = facts.edited && !checked_before;
  if (facts.edited) {  // a lease command or a replay wrote nothing
    if (checked_before)
      TRY(check_document_project_refs(session, edit.written));
    else  // the whole document's check collects what it names, which the commit's manifest takes
      TRY(check_document_project_refs(session.root, session.state, support::member_or_null(*draft, "document"), named,
                                      objects));
  }
  if (named)
    session.draft_facts.note_edited_asset_ids(draft_id, std::move(*named));
  else if (!names_the_same_assets(*draft, *ack))
    session.draft_facts.forget_asset_ids();
  session.state.active_draft_id = std::string(draft_id);
  if (since) {
    Json follow = draft_changes_since(*draft, *since);
    follow["validation"] = verdict_after_command(session, draft_id, *draft, *ack, edit.written, facts);
    (*ack)["follow"] = std::move(follow);
  }
  return std::move(*ack);
}

}  // namespace vornakel::local_authoring
