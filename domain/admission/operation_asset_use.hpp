#pragma once
// Asset use checks of an admitted session operation: the values the operation brings in (an edit
// batch's objects and entries, an avatar, a sound, the changes of a handout or character) pass the
// asset use checks. A state without a catalog is not checked.
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The command as admission read it: the checks take the values they need from its reading.
DomainResult<void> check_operation_asset_use(const Json& state, std::string_view identity_id,
                                             const AdmittedCommand& command);
// Motion assets are played only through the motion commands: every value the command sent is
// judged (check_motion_asset_reference of its payload).
DomainResult<void> check_motion_asset_reference(const Json& state, const AdmittedCommand& command);

}  // namespace vornakel::domain
