#pragma once
// The one shape of a session command handler.
//
// Admission hands the application step the scrubbed envelope; the application step reads its
// command once (read_admitted_command) and routes it (route_session_command) with the context
// below. A handler is a function of the context and of what it needs of the command:
//
//   // nothing of the payload
//   DomainResult<Json> handle_character_command(const CommandContext& context);
//   // the payload as its protocol record: null when the payload did not read through it
//   DomainResult<Json> stop_effect(const CommandContext& context, const protocol::IdRef* payload);
//   // a handler whose rules give their own answers (a value of the wrong kind, a fade written
//   // 100.0, an unknown channel name) takes the payload read through a record of what its rules
//   // read, declared with its field rules (payload_rules.hpp); it checks the reading where its
//   // rules did (after the rights, say) and reads no payload member by name
//   DomainResult<Json> update_session_settings(Json& state, const Json& participant,
//                                              const PayloadReading<SessionSettingsRead>& payload);
//
// and is reached from one case of the route's switch on protocol::CommandType (the game
// command switch, or the owner of a type prefix). Several types share one record (kick and ban
// both carry a ParticipantRef), so the type, not the record, picks the handler.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/commands/command.hpp"
#include "protocol/payloads/command_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

struct CommandContext {
  Json& state;  // the working copy the operation changes
  const Json& participant;
  std::string_view type;  // as sent
  std::string_view operation_id;
  std::int64_t now;
  support::RandomSource& random;
};

// A command as admitted. Its type and payload as sent (the payload null when missing); the
// protocol's command type when the type names one; its payload record when the payload is an
// object that reads through that type's record. A payload the record cannot read is not refused
// here: a rule-judged handler reads it through its own record (read_payload) and answers it.
struct AdmittedCommand {
  std::string_view type;
  const Json& payload;
  std::optional<protocol::CommandType> command_type;
  std::optional<protocol::CommandPayload> record;
};

AdmittedCommand read_admitted_command(std::string_view type, const Json& payload);
// The command its caller has already read (type and payload as sent, beside their reading).
AdmittedCommand admitted_command(std::string_view type, const Json& payload, protocol::Command read);

// The payload as the record R, or null when it is not one.
template <class R>
const R* payload_record(const AdmittedCommand& command) {
  return command.record ? std::get_if<R>(&*command.record) : nullptr;
}

}  // namespace vornakel::domain
