#pragma once
// Commands on a posted message: editing and deleting one's own text, and revealing a dice result.
#include <cstdint>

#include "domain/session/domain_error.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

DomainResult<Json> edit_chat_message(Json& state, const Json& participant, const protocol::ChatEdit& payload,
                                     std::int64_t now, support::RandomSource& random);
DomainResult<Json> delete_chat_message(Json& state, const Json& participant, const protocol::MessageRef& payload);
// A result bound to its channel takes the channel's audience; any other is shown to the audience
// its author names (everyone when none), and a list of participants always names the author.
DomainResult<Json> reveal_dice_result(Json& state, const Json& participant, const protocol::DiceReveal& payload,
                                      std::int64_t now, support::RandomSource& random);

}  // namespace vornakel::domain
