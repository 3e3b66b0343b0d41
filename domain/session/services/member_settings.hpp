#pragma once
// Session settings, member preferences, server mute and avatar choice.
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

DomainResult<Json> update_session_settings(Json& state, const Json& participant, const Json& payload);
DomainResult<Json> update_preferences(Json& state, const Json& participant, const Json& payload);
DomainResult<Json> mute_participant_voice(Json& state, const Json& participant, const Json& payload);
DomainResult<Json> set_participant_avatar(Json& state, const Json& participant, const Json& payload);

}  // namespace vornakel::domain
