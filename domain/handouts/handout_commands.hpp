#pragma once
// The game master's handout commands: create (unshared), update the content, publish.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Gives {"handout_id"}.
DomainResult<Json> handle_handout_command(Json& state, const Json& participant, std::string_view type,
                                          const Json& payload, std::int64_t now,
                                          support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::domain
