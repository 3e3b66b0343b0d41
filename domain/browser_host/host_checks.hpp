#pragma once
// What the operation path needs of the browser host: item commands, the stored-item guard, the
// local area reconciliation and the item reclaim of a departing participant.
#include <cstdint>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Every "item." type; refused until the browser host's item rules are built.
DomainResult<Json> handle_item_command(const CommandContext& context);
DomainResult<void> forbid_changes_to_stored_items(const Json& before, const Json& after);
// False when the document has area content whose evaluation only the server can make.
bool reconcile_runtime_objects(Json& state);
DomainResult<void> reclaim_items_of_departing_participant(Json& state);

bool automation_has_area_trigger(const Json& automation);
bool object_is_area_volume(const Json& object);

}  // namespace vornakel::domain
