#pragma once
// Character, possession, motion and voice channel commands of a running session.
#include <cstdint>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

DomainResult<Json> handle_character_command(Json& state, const Json& participant, std::string_view type,
                                            const Json& payload, std::int64_t now,
                                            support::RandomSource& random = support::OsRandomSource::instance());
DomainResult<Json> handle_character_avatar_command(Json& state, const Json& participant, std::string_view type,
                                                   const Json& payload);
DomainResult<Json> handle_motion_command(Json& state, const Json& participant, std::string_view type,
                                         const Json& payload, std::int64_t now);
DomainResult<Json> handle_voice_channel_command(Json& state, const Json& participant, std::string_view type,
                                                const Json& payload);

}  // namespace vornakel::domain
