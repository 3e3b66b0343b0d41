#pragma once
// A GM's recovery of items: putting one back where the world's initial placement has it, or
// taking it into the GM's own storage, whether it lies in the world, is held by someone or fell
// out of its scene.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/objects/object_tree.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "runtime_core/mat4.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// "item.reset": {"object_id", "scene_id"} of the initial placement.
DomainResult<Json> reset_item_to_initial_placement(Json& state, const Json& participant, std::string_view object_id,
                                                   std::int64_t now, support::RandomSource& random);
// "item.collect": {"object_id"}.
DomainResult<Json> collect_item(Json& state, const Json& participant, std::string_view object_id, std::int64_t now,
                                support::RandomSource& random);

DomainResult<protocol::ItemLocation> check_item_recoverable(const Json& state, std::string_view object_id);
// The same, the object's chain walked already.
DomainResult<protocol::ItemLocation> check_item_recoverable(const Json& state, std::string_view object_id,
                                                            const ItemAncestry& chain);
// Shows an item that fell out of its scene again; an object hidden for another reason stays hidden.
void clear_item_out_of_bounds(Json& state, std::string_view object_id);
// The object and its effective descendants, none protected and none part of another item.
DomainResult<IdSet> collect_recoverable_item_objects(const Json& state, std::string_view object_id);
// Ends the leases naming an ancestor of the chain's object.
void drop_leases_on_item_ancestors(Json& state, const ItemAncestry& chain);

// The scene of the object's initial placement: the first one named up its parent chain in the
// initial placement document.
SceneId initial_scene_of_object(const Json& initial, std::string_view object_id);

}  // namespace vornakel::domain
