#pragma once
// Starting a session: its state built from a draft's world document, with the rooms' first
// records (the owner's participant, handout sharing, characters, the first scene, voice state).
#include <string_view>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Every top-level key with its initial value, the owner as game master ("GM"), one character per
// template, handouts shared with the game master only and the first scene active. Never refuses.
Json session_state_from_draft(std::string_view session_id, std::string_view world_id,
                              std::string_view world_version_id, std::string_view owner_identity_id,
                              std::string_view name, const Json& document, support::RandomSource& random);

}  // namespace vornakel::domain
