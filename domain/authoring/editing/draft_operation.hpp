#pragma once
// The one door through which a command changes a draft of the local project: the author's right,
// replay by operation id, optimistic preconditions, lease upkeep, then the command on a working
// copy that replaces the draft only when the command succeeds.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// {"id", "identity_id": actor, "role": "gm", "capabilities": ["session_editor", "source_editor"]}.
Json draft_participant(std::string_view actor);

// The acknowledgement {"operation_id", "draft_revision", "result"}; the draft is unchanged on
// failure and on a replay. `document_known_valid`, when given, says whether the draft's document
// is known to pass the whole document check (the caller keeps that in memory only): an edit then
// checks what it wrote. It is set when the command's check passed and cleared when it failed.
// `document_texts`, when given, are the caller's texts of the draft document's collection
// entries as they were before the command: a command that succeeds drops those it wrote (all of
// them when it could not track its writes); a failed one leaves the document, and so the texts,
// as they were. `written`, when given, receives after a successful edit what it wrote
// (`DocumentUndo::written_part`; the whole document when its writes could not be tracked) and
// is left alone by a replay and a lease command.
DomainResult<Json> apply_draft_operation(Json& draft, std::string_view actor, const Json& command, std::int64_t now,
                                         support::RandomSource& random = support::OsRandomSource::instance(),
                                         bool* document_known_valid = nullptr,
                                         support::JsonEntryTexts* document_texts = nullptr, Json* written = nullptr);

}  // namespace vornakel::domain
