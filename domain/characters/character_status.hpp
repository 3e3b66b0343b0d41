#pragma once
// Changing one numeric status of a character (the status command and the chat's status lines),
// and the system chat message that announces each changed number.
#include <cstdint>
#include <optional>
#include <string>

#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {


// Game masters and the owner change any status in any mode; other players only add to a status
// the character shows publicly. Gives {"character_id", "status_id", "value"}.
DomainResult<Json> change_character_status(Json& state, const Json& participant,
                                           const PayloadReading<protocol::CharacterStatus>& payload, std::int64_t now,
                                           support::RandomSource& random);
// `request`: {"character_id", "status_id", "value", "mode"}, as the chat's status lines give it.
DomainResult<Json> change_character_status(Json& state, const Json& participant, const Json& request, std::int64_t now,
                                           support::RandomSource& random = support::OsRandomSource::instance());

// Before an update stores `record`: one message per changed value or maximum of a status kept
// by id, private when the status was private before or is now.
void log_status_list_changes(Json& state, const Json& record, std::int64_t now, support::RandomSource& random);

// "HP 10 → 7（-3）" as a message of kind "system" in "main"; none when nothing changed or the
// status has no name.
std::optional<Json> build_status_log_message(const Json& character, const Json& status, bool max_changed,
                                             std::optional<double> previous, std::optional<double> next,
                                             std::int64_t now, support::RandomSource& random);

}  // namespace vornakel::domain
