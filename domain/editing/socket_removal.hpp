#pragma once
// Taking a grabbed object out of its socket: it moves under the world's root at run time, keeping
// its place in the world, and the automations hear "socket.removed".
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Success without change when the object's parent is no socket.
DomainResult<void> remove_from_socket(Json& state, const Json& participant, std::string_view object_id,
                                      std::int64_t now);

}  // namespace vornakel::domain
