#pragma once
// What a window holding a draft at some revision needs to catch up with it: the entities changed
// since that revision, as the draft holds them now, with their entity revisions. Each revision a
// command made is in the operation log beside the history entry that says what it changed; a
// revision made otherwise (a save, an edit of world.json outside the program) is in neither, and
// then the draft must be read whole.
//
//   {"since": N, "draft_revision": M, "changes": [{"collection", "id", "value"} or
//    {"collection", "id", "removed": true} ...], "entity_revisions": {"type:id": n ...}}
//   {"since": N, "draft_revision": M, "whole": true}
//
// A member of the document itself has the collection "document" and is never removed (its value
// may be null).
#include <cstdint>
#include <optional>
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

Json draft_changes_since(const Json& draft, std::uint64_t since);

// The revision a query names as "since=<digits>" (the query of a draft's command or changes
// route), nullopt without one; anything else after "since=" is refused.
Result<std::optional<std::uint64_t>, CodeMessageError> since_revision_in_query(std::string_view query);

// GET worlds/<w>/drafts/<d>/changes?since=<N>: draft_changes_since of the stored draft.
Result<Json, CodeMessageError> read_draft_changes(const ProjectSession& session, std::string_view draft_id,
                                                  std::string_view query);

}  // namespace vornakel::local_authoring
