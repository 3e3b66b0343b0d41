#pragma once
// The GM's timeline commands as the session domain runs them, and the
// orientation rule of a teleport.
#include <cstdint>
#include <string_view>

#include "domain/automation/session_timers.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// [x, y, z, w] scaled to unit length; INVALID_TRANSFORM "移動先の向きが不正です" otherwise.
DomainResult<Json> normalize_teleport_rotation(const Json& value);

}  // namespace vornakel::domain
