#pragma once
// Drafts: creating one (empty or from a version), copying a draft or version into a new one,
// the draft view and the world summary. Create and copy are repeatable by operation id.
#include <string_view>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

Result<Json, CodeMessageError> create_local_draft(ProjectSession& session, const Json& body);
Result<Json, CodeMessageError> copy_local_draft(ProjectSession& session, const Json& body);
// The same two, answering the id of the draft they made (or made before, when replayed) rather
// than a copy of its view.
Result<std::string, CodeMessageError> store_local_draft(ProjectSession& session, const Json& body);
// `document_answer`, when given, may be set to the compact text of the copy's document (left
// empty when it is not had on the way).
Result<std::string, CodeMessageError> store_local_draft_copy(ProjectSession& session, const Json& body,
                                                             std::string* document_answer = nullptr);

// The same view's compact JSON text (its members limited to `kept`), written from the state
// itself: the record is not copied unless its avatar sets need resolving. `document_texts`: the
// entry texts of the draft's document as the files the session knows hold it, which spare
// walking collections that name no avatar set. `document_text` (unless empty): the document's
// own compact text, then copied as it is. `read_as_is`: the document is known to need no avatar
// set resolution (it passed the project reference gate so in this request).
Result<void, CodeMessageError> write_draft_view(const ProjectState& state, std::string_view draft_id,
                                                support::ByteSink& sink, AnswerMembers kept = std::nullopt,
                                                const support::JsonEntryTexts* document_texts = nullptr,
                                                std::string_view document_text = {}, bool read_as_is = false);

// The draft records as a list in id order, each limited to `kept`, as they are stored.
// `active_document_texts`: the entry texts of the active draft's document as the state holds it
// now, through which that document is written.
Result<void, CodeMessageError> write_draft_records(const ProjectState& state, support::ByteSink& sink,
                                                   AnswerMembers::Names kept = std::nullopt,
                                                   const support::JsonEntryTexts* active_document_texts = nullptr);

// The version records in id order, without their documents.
Json version_summaries(const Json& versions);
// The world record with all drafts, the version summaries, role "owner" and can_edit true.
Json world_summary(const ProjectState& state);
// The same summary's compact text written from the state itself (no record copied, no document
// of a version looked at), its members and those of each draft limited as `kept` says.
// `active_document_texts` as for write_draft_records.
Result<void, CodeMessageError> write_world_summary(const ProjectState& state, support::ByteSink& sink,
                                                   AnswerMembers kept = std::nullopt,
                                                   const support::JsonEntryTexts* active_document_texts = nullptr);


// The same checks held against a stored draft's document as it stands now (assets removed or
// files edited since it was stored): {"valid": true, "local_assets_checked": true} or the first
// broken rule. Changes nothing.
Result<Json, CodeMessageError> validate_stored_draft(const ProjectSession& session, std::string_view draft_id);

}  // namespace vornakel::local_authoring
