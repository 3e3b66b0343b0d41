#pragma once
// The "item." session commands: storing a world object with what hangs below it, retrieving it
// near the holder, and reclaiming it to where it was stored (by a GM, a gimmick, or when its
// holder can no longer act).
#include <array>
#include <cstdint>
#include <string_view>

#include "domain/participants/items.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {


// Every "item." type. The object id is judged before the type is looked at, so an unknown type
// with an id gets UNKNOWN_COMMAND "未対応のアイテム操作です".
DomainResult<Json> handle_item_command(const CommandContext& context, const AdmittedCommand& command);
VORNAKEL_COMMAND_HANDLER(item_store, handle_item_command)
VORNAKEL_COMMAND_HANDLER(item_retrieve, handle_item_command)
VORNAKEL_COMMAND_HANDLER(item_reclaim, handle_item_command)
VORNAKEL_COMMAND_HANDLER(item_collect, handle_item_command)
VORNAKEL_COMMAND_HANDLER(item_reset, handle_item_command)

// The object and every object below it through the effective "parent_id" links (deleted ones
// included), each of which must have a world matrix.
DomainResult<IdSet> store_item_objects(const Json& state, std::string_view object_id);
// FORBIDDEN "収納中のアイテムです。先に取り出してください" for an item's object.
DomainResult<void> stored_item_error(const Json& state, std::string_view object_id);
// A participant reaches 3.0 units, that distance included.
DomainResult<void> item_too_far_error(const std::array<double, 3>& a, const std::array<double, 3>& b);

enum class ReclaimCaller { participant, automation };

// {"object_id", "reclaimed": false} for an object that is no item; else the item is back at its
// stored pose and scene, with {"object_id", "owner_participant_id", "scene_id", "reclaimed": true}.
DomainResult<Json> reclaim_item_command(Json& state, const Json& actor, std::string_view object_id, std::int64_t now,
                                        bool actor_is_gm, ReclaimCaller caller, support::RandomSource& random);
DomainResult<Json> reclaim_item_into_world(Json& state, std::string_view object_id, bool record_exists);
// Reclaims every item whose holder is missing, banned, removed or a spectator.
DomainResult<void> reclaim_items_of_departing_participant(Json& state);

}  // namespace vornakel::domain
