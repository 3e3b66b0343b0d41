#pragma once
// The game command table: the 49 dotted command types the game handler runs or hands on.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The row's result, or none when the type names no row.
std::optional<DomainResult<Json>> run_game_command_row(Json& state, const Json& participant, std::string_view type,
                                                       const Json& payload, std::int64_t now);

}  // namespace vornakel::domain
