#pragma once
// Small list-building steps that the route handlers share.
#include <set>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/percent_encoding.hpp"

namespace vornakel::local_authoring {

using support::percent_encode_url_component;

// [{"id": value, "kind": "asset"}, ...] for a legacy list of asset ids.
Json asset_item_refs_from_ids(const Json& ids);

// The prefab with the local rights: `can_use` and `can_copy` true.
Json prefab_view_with_local_rights(const Json& prefab);
// The views of the prefab table, in id order.
Json prefab_view_list(const Json& prefabs);

// One "object" precondition per id (ascending) at the draft's entity revision, 0 when it has none.
Json object_revision_preconditions(const std::set<std::string>& object_ids, const Json& draft);

// The key of the entry with the smallest `at` (a missing or unusable `at` counts as 0); ties
// keep the earlier candidate. Starts from `candidate` with `candidate_at`.
std::string earliest_entry_by_at(const Json& records, std::string candidate, std::uint64_t candidate_at);

}  // namespace vornakel::local_authoring
