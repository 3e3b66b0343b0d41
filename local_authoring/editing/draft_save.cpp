#include "local_authoring/editing/draft_save.hpp"

#include <future>
#include <optional>
#include <set>
#include <string>

#include "domain/editing/saved_document.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/editing/operation_keys.hpp"
#include "support/beside_thread.hpp"
#include "support/canonical_json.hpp"

namespace vornakel::local_authoring {

namespace {

using support::member_or_null;

// Below this many entries in its tables a document is hashed on the request's own thread:
// starting a thread would cost more than the hashing.
constexpr std::size_t kDigestBesideEntries = 512;

bool hashed_beside(const Json& document) {
  const Json::object_t* members = document.get_ptr<const Json::object_t*>();
  if (members == nullptr) return false;
  std::size_t entries = 0;
  for (const auto& [key, member] : *members)
    if (member.is_object()) entries += member.size();
  return entries >= kDigestBesideEntries;
}

}  // namespace

CodeMessageError draft_save_refusal(bool update) {
  if (update)
    return new_code_message_error("conflict", "ほかの編集で下書きが更新されました。読み直すか、新しい下書きとして保存してください。");
  return invalid_request_error("下書きの保存方法を選択してください。");
}

namespace {

// `taken`, when given, is the body's document, which the save may take instead of copying once
// every check has passed (the body is then left without it).
Result<std::string, CodeMessageError> store(ProjectSession& session, std::string_view draft_id, const Json& body,
                                            Json* taken, std::string* document_text) {
  if (document_text != nullptr) document_text->clear();
  ProjectState& state = session.state;
  const Json* stored = support::json_member(state.drafts, draft_id);
  if (stored == nullptr) return std::unexpected(not_found_error());
  // Only a hand-edited state file holds anything else.
  if (!stored->is_object()) return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));
  const std::string operation_id = TRY(require_text_field(body, "operation_id", 160));
  const std::string key = draft_save_operation_key(draft_id, operation_id);
  std::string sent_document_text;
  const auto digest = [&body, &sent_document_text, keep_text = document_text != nullptr] {
    return keep_text ? support::canonical_json_digest(body, "document", sent_document_text)
                     : support::canonical_json_digest(body);
  };
  // A large body is hashed on a second thread while its document is compared and checked here:
  // the same bytes in the same order. Nothing changes the body until the digest is in, and every
  // way out of this function waits for it.
  std::string body_hash;
  std::future<std::string> hashing;
  if (hashed_beside(member_or_null(body, "document")))
    hashing = support::beside_this_thread(digest);
  else
    body_hash = digest();
  const auto finished_hash = [&]() -> const std::string& {
    if (hashing.valid()) body_hash = hashing.get();
    return body_hash;
  };

  if (const Json* entry = support::json_member(state.save_operations, key)) {
    const Json* stored_hash = support::json_member(*entry, "body_hash");
    const bool same = stored_hash != nullptr
                          ? support::json_string(*stored_hash) != nullptr && *support::json_string(*stored_hash) == finished_hash()
                          : support::json_equal(member_or_null(*entry, "body"), body);
    if (!same) return std::unexpected(new_code_message_error("operation_mismatch", "同じ保存操作の内容を変更できません。"));
    return draft_id_of_entry(*entry);
  }

  const std::string* mode = support::json_string_member(body, "mode");
  const bool update = mode != nullptr && (*mode == "update" || *mode == "overwrite");
  const bool fork = mode != nullptr && (*mode == "new" || *mode == "fork");
  if (!update && !fork) return std::unexpected(draft_save_refusal(false));
  if (update) {
    const Json& expected = member_or_null(body, "expected_draft_revision");
    const bool matches = expected.is_number_integer() && support::json_u64(expected).has_value() && support::json_equal(expected, member_or_null(*stored, "draft_revision"));
    if (!matches) return std::unexpected(draft_save_refusal(true));
  }
  const Json& document = member_or_null(body, "document");
  // The stored document passed the whole check: the saved one is checked for what it changes.
  const bool stored_checked = session.draft_facts.checked(draft_id, session.known_files);
  // Taken before the save drops what was known of the stored document.
  std::optional<std::set<std::string>> passed_set_ids;
  if (stored_checked)
    if (const std::set<std::string>* ids =
            session.draft_facts.passed_references(draft_id, session.known_files, state.assets, state.avatar_sets))
      passed_set_ids = *ids;
  std::optional<domain::SavedDocumentChanges> changes;
  if (update || stored_checked) changes = domain::compare_saved_document(member_or_null(*stored, "document"), document);
  // What the session knows of the stored document is brought over to the saved one first, so
  // that its check can go through it; a failed check fails the request, which drops it all.
  if (update)
    session.draft_facts.save_document(draft_id, member_or_null(*stored, "document"), document, changes->rewritten_entries,
                                       session.known_files);
  if (stored_checked) {
    std::optional<std::set<std::string>> chosen =
        TRY(check_saved_document(session, draft_id, member_or_null(*stored, "document"), document, *changes,
                                 passed_set_ids ? &*passed_set_ids : nullptr));
    if (update && chosen)
      session.draft_facts.note_passed_references(draft_id, std::move(*chosen), state.assets, state.avatar_sets,
                                                  passed_set_ids.has_value());
  } else {
    TRY(check_incoming_document(session, document));
  }

  std::string target = std::string(draft_id);
  std::string name;
  const std::string* world_id = nullptr;
  if (!update) {
    name = TRY(require_text_field(body, "name", 120));
    world_id = support::json_string_member(state.world, "id");
    if (world_id == nullptr) return std::unexpected(not_found_error());
  }
  // Nothing fails past this point, so the body's document may go to the draft as it is, once
  // the digest has read it.
  finished_hash();
  Json saved = taken != nullptr ? std::move(*taken) : Json(document);
  bool stored_as_sent = false;
  if (update) {
    // Changed where it is kept: the stored draft is not copied.
    Json& record = state.drafts[target];
    Json before = record.contains("document") ? std::move(record["document"]) : Json();
    stored_as_sent = domain::reset_history_after_draft_save(record, std::move(saved), changes->entities, fork);
    release_tree_later(std::move(before));
  } else {
    target = new_local_record_id("draft");
    // The record's document is put in once, by the history reset.
    Json record = new_draft_record(*world_id, target, name, Json());
    stored_as_sent = domain::reset_history_after_draft_save(record, std::move(saved), {}, fork);
    state.drafts[target] = std::move(record);
  }
  if (document_text != nullptr && stored_as_sent) *document_text = std::move(sent_document_text);
  state.active_draft_id = target;
  state.save_operations[key] = Json{{"body_hash", body_hash}, {"draft_id", target}};
  return target;
}

}  // namespace

Result<std::string, CodeMessageError> store_draft_document(ProjectSession& session, std::string_view draft_id,
                                                           const Json& body, std::string* document_text) {
  return store(session, draft_id, body, nullptr, document_text);
}

Result<std::string, CodeMessageError> store_draft_document(ProjectSession& session, std::string_view draft_id,
                                                           Json&& body, std::string* document_text) {
  return store(session, draft_id, body, support::json_member(body, "document"), document_text);
}

Result<Json, CodeMessageError> save_draft_document(ProjectSession& session, std::string_view draft_id, const Json& body) {
  return draft_view(session.state, TRY(store_draft_document(session, draft_id, body)));
}

}  // namespace vornakel::local_authoring
