#pragma once
// Selections over the session state for items: what a viewer sees of them, their objects and
// owners, the leases on them, and the summaries of a game master's view.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/objects/object_tree.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Item id -> {description, name, object_id, owner_participant_id, stored_at} of every item the
// viewer may see.
Json item_listing_entries(const Json& state, const Json& viewer);
TextSet item_object_id_set(const Json& ids);
// A lease's object ids name one of the item's objects, or an object whose subtree (in the given
// document) holds the item's root.
bool lease_touches_item_objects(const Json& lease_object_ids, const TextSet& item_object_ids, const Json& document,
                                std::string_view object_id);
// 1 missing, 2 banned, 3 removed, 4 spectator, 0 otherwise.
int item_owner_standing(const Json& state, std::string_view owner_id);
// Takes out every lease whose "object_ids" names one of the ids.
std::vector<std::pair<std::string, Json>> remove_leases_naming_objects(Json& state, const TextSet& object_ids);

// The item summaries of a game master's view: one for each entry of the object map (key order)
// that is an item with a summary.
std::vector<std::pair<std::string, protocol::GmItem>> collect_item_summaries(const Json& state, const Json& objects);

}  // namespace vornakel::domain
