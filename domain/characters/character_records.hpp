#pragma once
// The stored character record: the rules every written record obeys, the right to control it,
// and writing it back with its revision.
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// A copy of the stored record, when the participant is a game master or its owner.
DomainResult<Json> load_controllable_character(const Json& state, const Json& participant, std::string_view id);
// Adds empty "statuses" and "parameters" where they are missing; the first broken rule otherwise.
DomainResult<void> validate_character_record(Json& record);
// Every HUD id was on the HUD before or names a current status.
DomainResult<void> check_hud_status_ids(const Json& record, const Json& previous_hud_status_ids);
// An unchanged sort status whose status was removed is dropped rather than refused.
void drop_stale_sort_status_id(Json& record, const Json& previous);
// The chosen set's model and configuration, checked for the choosing identity when one is given.
DomainResult<void> apply_character_avatar_set(const Json& state, Json& record,
                                              const std::optional<std::string>& identity_id);
void insert_character_record(Json& state, const std::string& id, Json record);
void store_updated_character(Json& state, const std::string& id, Json record);
// Leases on the character's objects dropped, their runtime holders and velocities cleared.
void release_character_world_objects(Json& state, std::string_view id);

}  // namespace vornakel::domain
