#pragma once
// What the operation path needs of the browser host: item commands, the stored-item guard, the
// area support check and the item reclaim of a departing participant.
#include <cstdint>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Every "item." type; refused until the browser host's item rules are built.
DomainResult<Json> handle_item_command(const CommandContext& context);
DomainResult<void> forbid_changes_to_stored_items(const Json& before, const Json& after);
// False when an object that takes part in area evaluation (an area, or an object that can move
// into or out of one) has a collision shape the host's area tests do not know.
bool supports_browser_areas(const Json& state);
DomainResult<void> reclaim_items_of_departing_participant(Json& state);

bool automation_has_area_trigger(const Json& automation);
bool object_is_area_volume(const Json& object);

}  // namespace vornakel::domain
