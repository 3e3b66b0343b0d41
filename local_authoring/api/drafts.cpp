/*
 * Creates, copies, checks and writes out the drafts held in a project's state. A create or copy
 * checks its fields, looks in save_operations for an earlier run under the same key, and only then
 * reads its source, checks it and stores a new record, which becomes the active draft. What those
 * checks found is noted in session.draft_facts, so that later requests can do less. The write
 * functions send answers member by member to a sink, copying kept texts where there are some,
 * while the view and summary functions build the same kind of answer as a Json value.
 */
#include "local_authoring/api/drafts.hpp"

#include <future>
#include <optional>
#include <set>
#include <string>

#include "domain/world/starter_world.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/api/world_routes.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "support/beside_thread.hpp"
#include "support/json_compact_texts.hpp"
#include "support/json_copy.hpp"
#include "support/key_order.hpp"

namespace vornakel::local_authoring {

namespace {

using support::member_or_null;

// A member that is there and not null.
bool given(const Json& body, std::string_view key) {
  const Json* member = support::json_member(body, key);
  return member != nullptr && !member->is_null();
}

// Replays a stored create or copy: the same body answers the draft it made, another body is
// refused.
Result<bool, CodeMessageError> replayed(const ProjectState& state, const std::string& key, const Json& request,
                                        std::string_view mismatch, std::string& draft_id) {
  const Json* entry = support::json_member(state.save_operations, key);
  // False sends the caller on to make the draft; draft_id is left as it was.
  if (entry == nullptr) return false;
  // The request compared is the one rebuilt from the checked fields, not the body as sent, so a
  // member the create or copy does not read makes no mismatch.
  if (!support::json_equal(member_or_null(*entry, "body"), request))
    return std::unexpected(new_code_message_error("operation_mismatch", mismatch));
  draft_id = TRY(draft_id_of_entry(*entry));
  return true;
}

// The world's id is looked up before anything is written, so a world without one leaves the drafts
// and the active draft as they were.
Result<std::string, CodeMessageError> store_new_draft(ProjectSession& session, const std::string& name, Json document) {
  const std::string* world_id = support::json_string_member(session.state.world, "id");
  if (world_id == nullptr) return std::unexpected(not_found_error());
  const std::string draft_id = new_local_record_id("draft");
  session.state.drafts[draft_id] = new_draft_record(*world_id, draft_id, name, std::move(document));
  session.state.active_draft_id = draft_id;
  return draft_id;
}

// A draft record's `document` member, its collections as the files hold them copied from
// their kept texts.
Result<void, CodeMessageError> document_member_from_texts(CompactObjectAnswer& view, std::string_view key,
                                                          const Json& document, const support::JsonEntryTexts& texts) {
  // The texts must belong to this very document as it is now: they are copied out in place of its
  // values, so texts from before an edit would send the old content.
  return view.member_with(key, [&](support::ByteSink& out) -> Result<void, CodeMessageError> {
    if (auto written = support::write_compact_json_with_texts(document, texts, out); !written)
      return std::unexpected(api_error_from_io(written.error()));
    return {};
  });
}

}  // namespace

// Changes nothing. A record without a document is checked as a null document, while an unknown id
// is not found. A refusal comes back as the error itself, not as a verdict with "valid": false.
Result<Json, CodeMessageError> validate_stored_draft(const ProjectSession& session, std::string_view draft_id) {
  const Json* record = support::json_member(session.state.drafts, draft_id);
  if (record == nullptr) return std::unexpected(not_found_error());
  const Json* document = support::json_member(*record, "document");
  TRY(check_incoming_document(session, document != nullptr ? *document : Json()));
  return Json{{"local_assets_checked", true}, {"valid", true}};
}

// A null version_id counts as left out and gives the starter world, but a null operation_id is
// still read as a text field, since only its presence is tested.
Result<std::string, CodeMessageError> store_local_draft(ProjectSession& session, const Json& body) {
  ProjectState& state = session.state;
  const std::string name = TRY(require_text_field(body, "name", 120));
  std::optional<std::string> version_id;
  if (given(body, "version_id")) version_id = TRY(require_text_field(body, "version_id", 200));
  std::optional<std::string> operation_id;
  if (body.is_object() && body.contains("operation_id")) operation_id = TRY(require_text_field(body, "operation_id", 160));

  // An absent version is written as null, so {"name": "A"} and {"name": "A", "version_id": null}
  // make the same request and replay each other.
  const Json request{{"name", name}, {"version_id", version_id ? Json(*version_id) : Json(nullptr)}};
  // The prefix keeps creates and copies apart in the one table: operation id "a1" is
  // "draft-create:a1" here and "draft-copy:a1" for a copy.
  const std::string key = operation_id ? "draft-create:" + *operation_id : std::string();
  if (operation_id) {
    std::string replayed_id;
    // A replay ends here, before the version is looked up, and does not make its draft the active
    // one again.
    if (TRY(replayed(state, key, request, "同じ作成操作の内容を変更できません。", replayed_id))) return replayed_id;
  }
  Json document;
  // What the document names, as the check of this request finds it: the new draft's first edit
  // starts from that instead of checking the whole document again.
  std::optional<std::set<std::string>> named;
  if (version_id) {
    const Json* version = support::json_member(state.versions, *version_id);
    if (version == nullptr) return std::unexpected(not_found_error());
    document = TRY(version_document_tree(*version));
    // Called for its checks alone; the tree as read is what the draft stores.
    TRY(parse_world_document(document));
    TRY(check_document_project_refs(session.root, state, document, named));
  } else {
    // The starter is the program's own and names nothing of the project (no asset, avatar set
    // or script): it passes the whole check in every project, as a new project's first draft.
    document = domain::build_starter_world_document();
    named = document_asset_ids(document);
  }
  // Taken as a copy now, because store_new_draft overwrites active_draft_id with the new draft's
  // id.
  const std::string previous_id = state.active_draft_id;
  const std::string draft_id = TRY(store_new_draft(session, name, std::move(document)));
  session.draft_facts.note_new_active_draft(previous_id, session.known_files);
  session.draft_facts.note_new_checked_draft(draft_id, std::move(named));
  // Recorded last, so a create that failed on the way leaves no entry and the same operation id
  // can be tried again.
  if (operation_id) state.save_operations[key] = Json{{"body", request}, {"draft_id", draft_id}};
  return draft_id;
}

// document_answer, where given, receives the compact text of the copy's document, but only when a
// large draft with kept texts is copied. Otherwise it is left untouched, also on a replay, so the
// caller has to be ready for no text.
Result<std::string, CodeMessageError> store_local_draft_copy(ProjectSession& session, const Json& body,
                                                             std::string* document_answer) {
  ProjectState& state = session.state;
  const std::string operation_id = TRY(require_text_field(body, "operation_id", 160));
  const std::string name = TRY(require_text_field(body, "name", 120));
  const bool from_draft = given(body, "source_draft_id");
  // Equal means both sources were given or neither was; exactly one has to be.
  if (from_draft == given(body, "base_version_id"))
    return std::unexpected(invalid_request_error("複製元の下書きかバージョンを一つ指定してください。"));
  const char* source_member = from_draft ? "source_draft_id" : "base_version_id";
  const std::string source_id = TRY(require_text_field(body, source_member, 200));

  // The source goes in under its own member name, so the same id sent once as a draft and once as
  // a version counts as a different request.
  const Json request{{"operation_id", operation_id}, {"name", name}, {source_member, source_id}};
  const std::string key = "draft-copy:" + operation_id;
  std::string replayed_id;
  if (TRY(replayed(state, key, request, "同じ複製操作の内容を変更できません。", replayed_id))) return replayed_id;

  const Json* source = support::json_member(from_draft ? state.drafts : state.versions, source_id);
  if (source == nullptr) return std::unexpected(not_found_error());
  Json version_document = from_draft ? Json() : TRY(version_document_tree(*source));
  // Refers either into the stored drafts or to the local version_document, so for a version it
  // must not be read once that has been moved into the copy.
  const Json& document = from_draft ? member_or_null(*source, "document") : version_document;
  // A draft known to pass the document check needs only its project references looked at.
  const bool checked = from_draft && session.draft_facts.checked(source_id, session.known_files);
  if (!checked) TRY(parse_world_document(document));
  const auto check_refs = [&] {
    return checked ? check_known_draft_project_refs(session, source_id, document)
                   : check_document_project_refs(session, document);
  };
  Json copy;
  if (!from_draft) {
    // Has to come before the move, since the check reads the document through the reference.
    TRY(check_refs());
    copy = std::move(version_document);  // read from the version's text for this copy alone
  } else if (!support::copies_in_slices(document)) {
    // Checked first, so a refused source costs no copy.
    TRY(check_refs());
    copy = document;
  } else {
    // A large document is copied on a few threads at once while, beside the copy, its references
    // are checked and (when asked for) the answer's text of it, the copy's document, is written.
    const support::JsonEntryTexts* texts =
        document_answer != nullptr ? session.draft_facts.texts(source_id, session.known_files) : nullptr;
    // From here until both futures are collected, several threads read the session and the source
    // document, so nothing in between may change either.
    auto refs = support::beside_this_thread(check_refs);
    std::future<Result<std::string, CodeMessageError>> answer;
    if (texts != nullptr)
      answer = support::beside_this_thread([&document, texts]() -> Result<std::string, CodeMessageError> {
        std::string text;
        support::StringByteSink sink(text);
        if (auto written = support::write_compact_json_with_texts(document, *texts, sink); !written)
          return std::unexpected(api_error_from_io(written.error()));
        return text;
      });
    copy = support::copy_json_in_slices(document);
    std::optional<Result<std::string, CodeMessageError>> answered;
    // Collected before a refused reference check can return, because the writer still reads the
    // document and its kept texts until it is done.
    if (answer.valid()) answered = answer.get();
    // A refusal throws the finished copy away; the state has not been touched yet.
    TRY(refs.get());
    // A failure to write the text is not a failure of the copy: the draft is stored all the same
    // and document_answer stays as it was.
    if (answered && *answered) *document_answer = std::move(**answered);
  }
  const std::string draft_id = TRY(store_new_draft(session, name, std::move(copy)));
  // The copy holds the same document, so what is known of the source draft can serve it too; a
  // version has no such facts to pass on.
  if (from_draft) session.draft_facts.note_copy_of(source_id, draft_id, session.known_files);
  state.save_operations[key] = Json{{"body", request}, {"draft_id", draft_id}};
  return draft_id;
}

Result<Json, CodeMessageError> create_local_draft(ProjectSession& session, const Json& body) {
  return draft_view(session.state, TRY(store_local_draft(session, body)));
}

Result<Json, CodeMessageError> copy_local_draft(ProjectSession& session, const Json& body) {
  return draft_view(session.state, TRY(store_local_draft_copy(session, body)));
}

// The document is taken from document_text if that is not empty, else from document_texts, else
// from the value itself. document_text goes out unread, so it must be the compact text of the
// stored document. With read_as_is the caller states that no avatar needs resolving, and the look
// for one is skipped.
Result<void, CodeMessageError> write_draft_view(const ProjectState& state, std::string_view draft_id,
                                                support::ByteSink& sink, AnswerMembers kept,
                                                const support::JsonEntryTexts* document_texts,
                                                std::string_view document_text, bool read_as_is) {
  const Json* record = TRY(find_record(state.drafts, draft_id));
  const Json* document = support::json_member(*record, "document");
  // Reads through document, so it may be called only after the null test in the condition below.
  const auto needs_resolution = [&] {
    if (read_as_is) return false;
    return document_texts != nullptr ? needs_participant_avatar_resolution(state, *document, *document_texts)
                                     : needs_participant_avatar_resolution(state, *document);
  };
  // Here the answer differs from the stored record, or there are no members to walk, so the view
  // is built whole and the given texts go unused.
  if (!record->is_object() || (document != nullptr && needs_resolution())) {
    return write_compact_answer(TRY(draft_view(state, draft_id)), sink, kept);
  }
  CompactObjectAnswer view(sink, kept);
  const auto assets = [&]() -> Result<void, CodeMessageError> {
    // Asked first, so the asset views are not built for an answer that leaves them out.
    if (!view.keeps("assets")) return {};
    return view.member("assets", project_asset_views_with_urls(state.assets));
  };
  const auto sent_document = [&](support::ByteSink& out) -> Result<void, CodeMessageError> {
    if (auto written = out.write(document_text); !written) return std::unexpected(api_error_from_io(written.error()));
    return {};
  };
  // The record's members in key order, `assets` taking its place among them.
  bool assets_written = false;
  for (const auto& [key, value] : *record->get_ptr<const Json::object_t*>()) {
    // With the keys "active", "base" and "document", "active" goes out first, then the assets
    // ahead of "base". A stored member named "assets" is skipped in favour of the computed one.
    if (!assets_written && std::string_view(key) >= "assets") {
      TRY(assets());
      assets_written = true;
      if (key == "assets") continue;
    }
    // Compared by address: document points into this same record, so only that member matches.
    if (&value == document && !document_text.empty())
      TRY(view.member_with(key, sent_document));
    else if (&value == document && document_texts != nullptr)
      TRY(document_member_from_texts(view, key, *document, *document_texts));
    else
      TRY(view.member(key, value));
  }
  // Reached when every key of the record sorts before "assets", or when it has none.
  if (!assets_written) TRY(assets());
  return view.close();
}

Json version_summaries(const Json& versions) {
  Json list = Json::array();
  if (!versions.is_object()) return list;
  for (const auto& [id, record] : versions.items()) {
    // The record is copied with its document, which is then dropped; a record that is not an
    // object is listed as it is.
    Json summary = record;
    if (summary.is_object()) summary.erase("document");
    list.push_back(std::move(summary));
  }
  return list;
}

// The drafts go in whole, documents included, as a list without their table keys. The members set
// here replace those of the same name in the world.
Json world_summary(const ProjectState& state) {
  Json summary = state.world.is_object() ? state.world : Json::object();
  Json drafts = Json::array();
  if (state.drafts.is_object())
    for (const auto& [id, record] : state.drafts.items()) drafts.push_back(record);
  summary["drafts"] = std::move(drafts);
  summary["versions"] = version_summaries(state.versions);
  summary["role"] = "owner";
  summary["can_edit"] = true;
  return summary;
}

Result<void, CodeMessageError> write_draft_records(const ProjectState& state, support::ByteSink& sink,
                                                   AnswerMembers::Names kept,
                                                   const support::JsonEntryTexts* active_document_texts) {
  AnswerMembers each;
  each.members = kept;
  const Json* active = active_document_texts != nullptr ? support::json_member(state.drafts, state.active_draft_id) : nullptr;
  // The loop over members below needs an object, so any other record is left to the plain writer.
  if (active != nullptr && !active->is_object()) active = nullptr;
  return write_compact_table(state.drafts, sink, [&](const Json& record) -> Result<void, CodeMessageError> {
    if (&record != active) return write_compact_answer(record, sink, each);
    CompactObjectAnswer view(sink, each);
    for (const auto& [key, value] : *record.get_ptr<const Json::object_t*>()) {
      if (std::string_view(key) != "document")
        TRY(view.member(key, value));
      else if (view.keeps(key))  // a summary leaves the document out
        TRY(document_member_from_texts(view, key, value, *active_document_texts));
    }
    return view.close();
  });
}

Result<void, CodeMessageError> write_world_summary(const ProjectState& state, support::ByteSink& sink, AnswerMembers kept,
                                                   const support::JsonEntryTexts* active_document_texts) {
  // Static because the table of added members holds pointers to these values.
  static const Json owner = "owner";
  static const Json editable = true;
  const auto drafts = [&](support::ByteSink& out) {
    return write_draft_records(state, out, kept.draft_members, active_document_texts);
  };
  // Each version without its document, from the list text the reads keep.
  const auto versions = [&](support::ByteSink& out) {
    const auto without_document = [](const Json& record, support::ByteSink& item) -> Result<void, CodeMessageError> {
      if (!record.is_object()) return write_compact_answer(record, item);
      CompactObjectAnswer summary(item, std::nullopt);
      for (const auto& [key, value] : *record.get_ptr<const Json::object_t*>())
        if (std::string_view(key) != "document") TRY(summary.member(key, value));
      return summary.close();
    };
    return state.version_texts.write(state.versions, VersionListTexts::without_document, without_document, out);
  };
  // The members the summary sets, in key order, each a value or written by its own writer; a
  // world member of the same name gives way.
  struct Added {
    std::string_view key;
    const Json* value;
    CompactObjectAnswer::ValueWriter write;
  };
  // Must stay in key order: the merge below only moves forward, so an entry out of place would be
  // written late, and a world member of the same name could be written beside it.
  const Added added[] = {
      {"can_edit", &editable, {}}, {"drafts", nullptr, drafts}, {"role", &owner, {}}, {"versions", nullptr, versions}};
  CompactObjectAnswer view(sink, kept);
  const auto add = [&](const Added& member) {
    return member.value != nullptr ? view.member(member.key, *member.value) : view.member_with(member.key, member.write);
  };
  const auto before = [](std::string_view a, std::string_view b) { return support::compare_keys(a, b) < 0; };
  auto next = std::begin(added);
  if (state.world.is_object()) {
    for (const auto& [key, member] : *state.world.get_ptr<const Json::object_t*>()) {
      // A world with "created", "id" and "role" gives can_edit, created, drafts, id, role,
      // versions: each added member goes out just before the first world key that sorts after it.
      for (; next != std::end(added) && before(next->key, key); ++next) TRY(add(*next));
      // Skips the world's member without moving next, so the added one is still written, before
      // the following key or by the loop at the end.
      if (next != std::end(added) && next->key == std::string_view(key)) continue;
      TRY(view.member(key, member));
    }
  }
  // Writes what sorts after the last world key, and all the added members when the world is not an
  // object.
  for (; next != std::end(added); ++next) TRY(add(*next));
  return view.close();
}

}  // namespace vornakel::local_authoring
