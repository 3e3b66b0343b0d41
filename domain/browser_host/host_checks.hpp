#pragma once
// What the operation path needs of the browser host: the area support check.
#include <cstdint>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// False when an object that takes part in area evaluation (an area, or an object that can move
// into or out of one) has a collision shape the host's area tests do not know.
bool supports_browser_areas(const Json& state);

bool automation_has_area_trigger(const Json& automation);

}  // namespace vornakel::domain
