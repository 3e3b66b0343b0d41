#pragma once
// Saving a whole edited document: over draft <d> when nobody changed it since the sender read
// it ("update"/"overwrite"), or as a new draft beside it ("new"/"fork"). Repeatable by
// operation id: the same body again answers the view of the draft written then.
#include <string>
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

Result<Json, CodeMessageError> save_draft_document(ProjectSession& session, std::string_view draft_id, const Json& body);
// The same, answering the id of the draft written (the view's record is in the state). With
// `document_text`, a save that stores the body's document as it came (written alike) hands back
// its compact text there, which hashing the body writes anyway; it is left empty otherwise.
Result<std::string, CodeMessageError> store_draft_document(ProjectSession& session, std::string_view draft_id,
                                                           const Json& body, std::string* document_text = nullptr);
// The same, taking the body's document into the draft instead of copying it once every check of
// the save has passed; the body holds null in its place from then on.
Result<std::string, CodeMessageError> store_draft_document(ProjectSession& session, std::string_view draft_id,
                                                           Json&& body, std::string* document_text = nullptr);

// `conflict` for an update at a stale revision, `invalid_request` for a missing or unknown mode.
CodeMessageError draft_save_refusal(bool update);

}  // namespace vornakel::local_authoring
