#pragma once
// Putting a stored item back into the world on request.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Who asked: a gimmick's reclaim is not held to the GM-only rule of the participant command.
enum class ReclaimOrigin { participant, automation };

DomainResult<Json> reclaim_item_command(Json& state, const Json& participant, std::string_view object_id,
                                        std::int64_t now, bool gm_only, ReclaimOrigin origin);

}  // namespace vornakel::domain
