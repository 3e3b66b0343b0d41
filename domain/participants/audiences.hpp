#pragma once
// Who an audience admits, and whether a participant may see a resource of the session.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "protocol/payloads/audience.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

enum class AudienceScope { all, gm, owner, participants };

// The effective scope of an audience for one viewer; an unknown scope never widens it.
AudienceScope parse_audience_scope(const Json& scope, const Json& include_gm, bool viewer_is_gm);
// Absent, not an object, without a scope, or the scope "all".
bool audience_is_all(const Json& audience);
// The owner is matched against the viewer's identity id.
bool audience_includes_participant(const Json& audience, const Json& participant, const Json& owner);
// The access entry "<kind>:<id>" and the resource's own "audience" must both admit the participant.
bool resource_visible_to_participant(const Json& state, std::string_view kind, const Json& resource,
                                     const Json& participant);
// The same for a resource stored under `id` in its collection, whatever its own "id" says.
bool resource_visible_to_participant(const Json& state, std::string_view kind, std::string_view id,
                                     const Json& resource, const Json& participant);

// The same for a resource other than a handout, read as its `audience` and `owner` (null when it
// has none), so a caller need not build the resource to ask.
bool audience_and_access_admit(const Json& state, std::string_view kind, std::string_view id, const Json& audience,
                               const Json& owner, const Json& participant);

// The audience to store: "everyone_except" becomes the listed remaining participants, null the
// default audience; INVALID_AUDIENCE with the rule's message otherwise.
DomainResult<Json> normalize_audience(const Json& state, const Json& audience);
// The same for an audience a command record carries; absent is null.
DomainResult<Json> normalize_audience(const Json& state, const std::optional<protocol::Audience>& audience);

// An array of exactly three finite numbers.
std::optional<std::array<double, 3>> as_finite_vec3(const Json& value);
// None for "off", "proximity" and "group".
std::optional<DomainError> invalid_voice_mode_error(const Json& value);

// The avatar description held for the set, when it may be used by the identity.
DomainResult<Json> check_avatar_set_use(const Json& state, std::string_view set_id,
                                        const std::optional<std::string>& identity_id);

}  // namespace vornakel::domain
