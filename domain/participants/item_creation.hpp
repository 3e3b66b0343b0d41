#pragma once
// Storing an object as an item when the walk that gave the plan's world matrix passed the
// document root too, and the rest an item's object is given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/participants/items.hpp"
#include "runtime_core/mat4.hpp"

namespace vornakel::domain {

// create_item_from_object, the document root's world matrix taken from `root_matrix` when it
// holds one (worked out from the state as it stands otherwise).
DomainResult<Json> create_item_from_object(Json& state, const Json& actor, std::string_view object_id,
                                           std::int64_t now, std::string_view owner_id, const ItemStorePlan& plan,
                                           const std::optional<runtime_core::Mat4>& root_matrix,
                                           support::RandomSource& random);

// What set_item_runtime_state does to one object, its runtime entry taken for write already
// (runtime_object_entry_for_write) and its leases and animations ended.
void rest_item_object(Json& state, const std::string& id, Json& entry);

}  // namespace vornakel::domain
