#pragma once
// Who a handout is shared with. The handout's own "audience" is the one record of its sharing;
// states saved before that kept sharing in audit records and access entries, and are read and
// upgraded here.
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

// "handout_sharing_version" 1: the handout's own audience alone says who it is shared with.
bool current_sharing_model(const Json& state);
// {"scope": "gm"}: the audience of an unshared handout.
Json gm_audience();
// The audience the handout (or the record its "id" names) is shared with, older states included.
Json effective_handout_audience(const Json& state, const Json& handout);
// Every handout unshared; "handout_sharing_version" 1.
void init_handout_sharing(Json& state);
// Once per older state: every handout gets its derived audience and loses its access entry.
void upgrade_handout_sharing(Json& state);
// After a world edit changed (or, with null, removed) the handout entry: the running session keeps
// who sees it and who owns it.
void update_handout_acl_after_edit(Json& state, std::string_view handout_id, const Json& entry_after);
void remove_handout_acl_entry(Json& state, std::string_view handout_id);

}  // namespace vornakel::domain
