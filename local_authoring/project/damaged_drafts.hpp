#pragma once
// Stored drafts whose documents fail the document check. Opening a project never stops at one:
// the project opens, the draft stays stored as it is, lists say what is wrong with it, and every
// request that would read or change it answers its problem by name, until a sound document is
// saved over it or it is deleted.
#include <map>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"

namespace vornakel::local_authoring {

struct ProjectSession;
struct ProjectState;

// The document as it was found damaged and the check's answer for it.
struct DamagedDraft {
  Json document;
  CodeMessageError problem;
};
using DamagedDrafts = std::map<std::string, DamagedDraft, std::less<>>;

// Every draft of a state's drafts table whose document fails the whole document check. It reads
// nothing but the table, so it may run beside work that leaves the drafts alone.
DamagedDrafts find_damaged_drafts(const Json& drafts);

// The problem of a draft found damaged, while its document is still the one found so (a save
// that replaced it, here or in another process, mends it); null otherwise.
const CodeMessageError* damaged_draft_problem(const ProjectSession& session, std::string_view draft_id);

// `invalid_document`, naming the draft and its problem.
CodeMessageError damaged_draft_error(std::string_view draft_id, const CodeMessageError& problem);

// Adds "document_problem" ({code, message}) to the records of damaged drafts in a list of draft
// records or summaries (matched by their "id"); a list without damaged drafts stays as it is.
void mark_damaged_drafts(const ProjectSession& session, Json& drafts);

}  // namespace vornakel::local_authoring
