/*
 * Drafts whose documents fail the check are gathered once into a table, and later questions are
 * answered from that table together with the session's live state. A finding counts only while the
 * draft's document still equals the one recorded, so no one has to remove an entry when the draft
 * is mended.
 */
#include "local_authoring/project/damaged_drafts.hpp"

#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/project/project_folder.hpp"

namespace vornakel::local_authoring {

DamagedDrafts find_damaged_drafts(const Json& drafts) {
  DamagedDrafts damaged;
  if (!drafts.is_object()) return damaged;
  for (const auto& [id, draft] : drafts.items()) {
    const Json& document = support::member_or_null(draft, "document");
    if (auto checked = parse_world_document(document); !checked)
      damaged.emplace(id, DamagedDraft{document, std::move(checked.error())});
  }
  return damaged;
}

const CodeMessageError* damaged_draft_problem(const ProjectSession& session, std::string_view draft_id) {
  if (session.draft_memory.damaged().empty()) return nullptr;
  const auto found = session.draft_memory.damaged().find(draft_id);
  if (found == session.draft_memory.damaged().end()) return nullptr;
  // The stored document decides, not the table entry. The returned pointer reaches into the
  // session's table and lasts no longer than that entry.
  const Json* draft = support::json_member(session.state.drafts, draft_id);
  if (draft == nullptr || !support::json_equal(support::member_or_null(*draft, "document"), found->second.document))
    return nullptr;
  return &found->second.problem;
}

CodeMessageError damaged_draft_error(std::string_view draft_id, const CodeMessageError& problem) {
  std::string message = "下書き ";
  message += draft_id;
  message += " の文書が不正です。保存し直すか削除してください: ";
  message += problem.message;
  return new_code_message_error("invalid_document", std::move(message));
}

void mark_damaged_drafts(const ProjectSession& session, Json& drafts) {
  if (session.draft_memory.damaged().empty() || !drafts.is_array()) return;
  for (Json& draft : drafts) {
    const std::string* id = support::json_string_member(draft, "id");
    if (id == nullptr) continue;
    // The document is looked up in the session rather than in the record, so summaries without a
    // document are marked too.
    if (const CodeMessageError* problem = damaged_draft_problem(session, *id))
      draft["document_problem"] = Json{{"code", problem->code}, {"message", problem->message}};
  }
}

}  // namespace vornakel::local_authoring
