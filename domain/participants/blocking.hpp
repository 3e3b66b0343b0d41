#pragma once
// Blocks between participants, kept per identity in the blocker's preferences.
#include <string_view>

#include "domain/session/payload_rules.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

DomainResult<Json> block_participant(Json& state, const Json& actor, const PayloadReading<protocol::Block>& payload);
VORNAKEL_COMMAND_HANDLER(participant_block, block_participant)
// The identity's preferences as handed to it: chat cut to its kept keys, blocked identities shown
// as participant ids.
Json participant_preferences_view(const Json& state, std::string_view identity_id);
bool is_blocked_by(const Json& state, std::string_view blocker_participant_id, std::string_view other_participant_id);
// Keeps only "order" and "collapsed" of an object "chat".
void filter_chat_preferences(Json& preferences);

}  // namespace vornakel::domain
