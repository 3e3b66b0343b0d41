#pragma once
// The one shape of a session command handler.
//
// Admission reads the command of the scrubbed envelope once (read_admitted_command, or the
// reading its caller made, admitted_command), checks it, and hands it to the application step,
// which routes it (route_session_command) with the context below. A handler is a function of the
// context and of what it needs of the command:
//
//   // nothing of the payload
//   DomainResult<Json> handle_character_command(const CommandContext& context);
//   // the payload as its protocol record: null when the payload did not read through it
//   DomainResult<Json> stop_effect(const CommandContext& context, const protocol::IdRef* payload);
//   // a handler whose rules give their own answers (a value of the wrong kind, a fade written
//   // 100.0, an unknown channel name) takes its protocol record as admission read it through
//   // the rules its record declares (VORNAKEL_RULES, payload_rules.hpp); it checks the
//   // reading where its rules did (after the rights, say) and reads no payload member by name
//   DomainResult<Json> start_timer_command(const CommandContext& context,
//                                          const PayloadReading<protocol::TimerStart>& payload);
//   // the whole command, for an owner of several types that reads it its own way
//   DomainResult<Json> handle_item_command(const CommandContext& context, const AdmittedCommand& command);
//
// (or the state and the sender in place of the context, and the time after the payload), and is
// bound to its command type beside its declaration, which hands it the form it takes:
//
//   VORNAKEL_COMMAND_HANDLER(timer_start, start_timer_command)
//
// The command table (admission/game_command_table.cpp) runs each type of the protocol's list
// (protocol/payloads/command_list.hpp) by the handler bound to it, and its build stops when a
// type has none. Several types share one record (kick and ban both carry a ParticipantRef), so
// the type, not the record, picks the handler.
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/commands/command.hpp"
#include "protocol/commands/precondition.hpp"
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

// A command as admitted. Its type and payload as sent (the payload null when missing), which only
// the readings' own code reads, when the command is made; the protocol's command type when the
// type names one; and its payload read once: through the rules of its record when its
// declaration carries them (VORNAKEL_RULES), into `reading` (a PayloadReading of that record,
// whatever the payload's shape, the rules' answer kept for the handler to give where its rules
// check; every check and handler takes this one reading and makes none of its own); else through
// the plain record into `record`, when the payload is an object that reads through it. Beside the
// record, the command keeps what the record does not give back as it was sent (`unread`), so that
// the checks that judge every value sent (sent_values) take them from the reading.
struct AdmittedCommand {
  std::string_view type;
  const Json& sent_payload;
  std::optional<protocol::CommandType> command_type;
  std::optional<protocol::CommandPayload> record;
  // Mutable only so that the first check reading an edit batch's operations may take the records
  // the reader read of them (edit_batch_operations); nothing else changes it once read.
  mutable std::any reading;
  // The readings of the payload's parts (an edit batch's operations), made by the first check that
  // needs them and kept for the handler.
  mutable std::any parts;
  // The digest of a chat operation's whole envelope, where the caller read the envelope whole
  // already (the host's gate), so admission's receipt check need not read it again.
  std::optional<std::string> chat_digest;
  // The envelope's preconditions as that reading holds them (null where it has no list); only
  // looked at where the caller read the envelope.
  const std::vector<protocol::Precondition>* preconditions = nullptr;
  // Of an object payload that the record read: each entry the record does not give back as it was
  // sent (a key no field holds, a value the rules did not let through, a nested value whose
  // record drops keys it does not declare), as sent. Where no record read the payload (a type
  // that names no command, a payload that is no object or did not read), the payload whole.
  Json unread;
  bool unread_whole = true;
  // The payload's keys whose entries the record gives back as they were sent, in key order (they
  // refer to the payload's own keys).
  std::vector<std::string_view> given_back;
  mutable std::optional<Json> values;  // sent_values, once asked
};

AdmittedCommand read_admitted_command(std::string_view type, const Json& payload);

// Keeps beside the command's reading what its record does not give back of the payload; each
// maker of an admitted command calls it once the reading is made.
void keep_unread_payload(AdmittedCommand& command);

// Every value the command sent, under its keys: the record's entries that hold what was sent,
// written from the reading, and the entries kept beside it; the payload whole where no record
// read it. The same value as the payload, for the checks that judge each value a command brings
// in, keys no record holds included. Where the record's entries hold no number (whose kind alone
// a writing could change), it is the payload itself and nothing is written.
const Json& sent_values(const AdmittedCommand& command);

// The rules admission reads a command type's payload through, or null for a plain record.
const PayloadRules* command_rules(protocol::CommandType type);

// The payload as read through the rules of R, the record of the command's type: the reading the
// command was made with, never a second one. Every maker of an admitted command reads a payload
// through the rules of the record its handler takes (for a type of the items' prefix that names
// no command, a stored item's), so a command holding no reading of R is a fault of the program's,
// and it stops.
template <RuleJudgedRecord R>
const PayloadReading<R>& rule_reading(const AdmittedCommand& command) {
  if (const auto* reading = std::any_cast<PayloadReading<R>>(&command.reading)) return *reading;
  refuse_rule_table(rules_of<R>().record->name, "asked of a command that holds no reading of this record");
}

// The payload as the record R, or null when it is not one (for a record with rules: when every
// rule held).
template <class R>
const R* payload_record(const AdmittedCommand& command) {
  if (const auto* reading = std::any_cast<PayloadReading<R>>(&command.reading))
    return reading->error ? nullptr : &reading->record;
  return command.record ? std::get_if<R>(&*command.record) : nullptr;
}

}  // namespace vornakel::domain

namespace vornakel::domain {

// Names one command type to the overloads that bind it to its handler.
template <protocol::CommandType Type>
struct CommandTag {};

namespace command_binding {

// Calls a handler with the forms of the command it takes (see the top of this file): the
// context, or the state and the sender, followed by nothing of the payload, the admitted command,
// the reading through its record's rules, or the plain record; those of the state may end with
// the time. The record is the one the command type carries, so a handler taking another stops
// the build.
template <protocol::CommandType Type, class Handler>
DomainResult<Json> call(const Handler& handler, const CommandContext& c, const AdmittedCommand& command) {
  using R = protocol::CommandRecord<Type>;
  using Reading = const PayloadReading<R>&;
  using Context = const CommandContext&;
  if constexpr (std::is_invocable_v<const Handler&, Context, const AdmittedCommand&>) {
    return handler(c, command);
  } else if constexpr (RuleJudgedRecord<R> && std::is_invocable_v<const Handler&, Context, Reading>) {
    return handler(c, rule_reading<R>(command));
  } else if constexpr (std::is_invocable_v<const Handler&, Context, const R*>) {
    return handler(c, payload_record<R>(command));
  } else if constexpr (std::is_invocable_v<const Handler&, Context>) {
    return handler(c);
  } else if constexpr (RuleJudgedRecord<R> && std::is_invocable_v<const Handler&, Json&, const Json&, Reading, std::int64_t>) {
    return handler(c.state, c.participant, rule_reading<R>(command), c.now);
  } else if constexpr (RuleJudgedRecord<R> && std::is_invocable_v<const Handler&, Json&, const Json&, Reading>) {
    return handler(c.state, c.participant, rule_reading<R>(command));
  } else if constexpr (std::is_invocable_v<const Handler&, Json&, const Json&, std::int64_t>) {
    return handler(c.state, c.participant, c.now);
  } else {
    static_assert(sizeof(Handler) == 0, "the handler takes no form of its command type's record");
  }
}

}  // namespace command_binding

}  // namespace vornakel::domain

// Binds a command type (its enumerator in the list of command types) to its handler, at
// namespace vornakel::domain scope beside the handler's declaration: a function, a set of
// overloads (the one taking the type's record is picked) or a lambda. Every type in the list is
// bound once; one left unbound, or bound twice, stops the build of the command table.
//
//   VORNAKEL_COMMAND_HANDLER(timer_start, start_timer_command)
//   VORNAKEL_COMMAND_HANDLER(participant_ban, [](const CommandContext& c, const protocol::ParticipantRef* p) {
//     return kick_participant(c, p, true);
//   })
#define VORNAKEL_COMMAND_HANDLER(enumerator, ...)                                                              \
  inline DomainResult<Json> run_command(CommandTag<::vornakel::protocol::CommandType::enumerator>,            \
                                        const CommandContext& context, const AdmittedCommand& command) {      \
    return command_binding::call<::vornakel::protocol::CommandType::enumerator>(                               \
        [](auto&&... args) -> decltype((__VA_ARGS__)(std::forward<decltype(args)>(args)...)) {                 \
          return (__VA_ARGS__)(std::forward<decltype(args)>(args)...);                                         \
        },                                                                                                     \
        context, command);                                                                                     \
  }
