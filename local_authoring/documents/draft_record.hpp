#pragma once
// A draft: an editable working copy of the world document, one JSON object in the state's
// `drafts` table under its own id.
#include <string>
#include <string_view>

#include "support/clock.hpp"
#include "support/json.hpp"

namespace vornakel::local_authoring {

// The identity every change of the store acts as.
inline constexpr std::string_view kLocalAuthor = "local-author";

// A new draft owned by the local author, revision 0, with empty editors, history, redo,
// revisions, operations and leases. The record holds its own copy of `document`.
Json new_draft_record(std::string_view world_id, std::string_view draft_id, std::string_view name,
                      const Json& document, const support::Clock& clock = support::SystemClock::instance());

}  // namespace vornakel::local_authoring
