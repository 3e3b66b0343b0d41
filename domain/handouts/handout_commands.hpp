#pragma once
// The game master's handout commands: create (unshared), update the content, publish.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/handout_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {


// handout.create, handout.update and handout.publish; game masters only. Each gives
// {"handout_id"}.
DomainResult<Json> create_handout(const CommandContext& context, const PayloadReading<protocol::HandoutCreate>& payload);
VORNAKEL_COMMAND_HANDLER(handout_create, create_handout)
DomainResult<Json> update_handout(const CommandContext& context, const PayloadReading<protocol::HandoutUpdate>& payload);
VORNAKEL_COMMAND_HANDLER(handout_update, update_handout)
DomainResult<Json> publish_handout(const CommandContext& context,
                                   const PayloadReading<protocol::HandoutPublish>& payload);
VORNAKEL_COMMAND_HANDLER(handout_publish, publish_handout)

}  // namespace vornakel::domain
