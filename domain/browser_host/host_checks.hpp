#pragma once
// What the operation path needs of the browser host: the local area reconciliation.
#include <cstdint>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// False when the document has area content whose evaluation only the server can make.
bool reconcile_runtime_objects(Json& state);

bool automation_has_area_trigger(const Json& automation);
bool object_is_area_volume(const Json& object);

}  // namespace vornakel::domain
