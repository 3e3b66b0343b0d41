#pragma once
// Asset use checks: every asset id that a value starts to use (new content that was not at the
// same place before) must be known to the session's catalog, come from the caller's library or
// be built in, and not be limited to another session. Ids already in use are not checked again.
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Walks `new_value` against the `old_value` it replaces; the first error ends the walk.
DomainResult<void> check_value_asset_use(const Json& state, const Json& catalog, std::string_view identity_id,
                                         const Json& old_value, const Json& new_value);
DomainResult<void> check_asset_source(const Json& state, const Json& catalog, std::string_view identity_id,
                                      std::string_view asset_id);
DomainResult<void> check_effect_source_kind(const Json& record);
// Before an effect is played by a gimmick; unlike the walk, an id without a record fails.
DomainResult<void> check_effect_asset(const Json& state, std::string_view asset_id);
// The material of a gimmick action that sets an object's material.
DomainResult<void> check_material_asset_kinds(const Json& catalog, const Json& material);

}  // namespace vornakel::domain
