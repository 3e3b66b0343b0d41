// Registers every rule table declared in domain's headers, and builds the table of every
// command's record whose protocol declaration carries rules, at start-up, so that admission finds
// a command's rules wherever its payload is read, not only where a file reading it was linked in.
// Every header of domain/ that declares rules is included here (cmake/declared_tables_check.cmake
// checks).
#define VORNAKEL_RULES_REGISTER 1

#include "domain/session/payload_rules.hpp"
#include "domain/admission/member_settings.hpp"
#include "domain/admission/world_commands.hpp"
#include "domain/automation/manual_automation.hpp"
#include "domain/automation/playback.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/character_commands.hpp"
#include "domain/characters/character_status.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/editing/lease_commands.hpp"
#include "domain/handouts/handout_commands.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/participants/item_commands.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/scenes/activation.hpp"
#include "domain/scenes/audio_commands.hpp"
#include "domain/world/world_queries.hpp"

#include "domain/admission/judged_command.hpp"
#include "domain/session/judged_reading.hpp"

namespace vornakel::domain {

void link_declared_rules() {}

namespace {

// The table of every command's record read by rules, built at start-up with its reading, so
// that admission finds each type's table before the first command comes.
template <class R>
bool build_command_rules() {
  if constexpr (RuleJudgedRecord<R>) (void)rules_of<R>();
  return true;
}
#define VORNAKEL_BUILD_COMMAND_RULES(enumerator, wire_name, Record) build_command_rules<protocol::Record>() &&
[[maybe_unused]] const bool command_rules_built = VORNAKEL_COMMAND_TYPES(VORNAKEL_BUILD_COMMAND_RULES) true;
#undef VORNAKEL_BUILD_COMMAND_RULES

// The rules of the type's record judged on `payload` from the record the gate's reader read.
template <class R>
void judge_command_record(AdmittedCommand& command, protocol::CommandPayload& read, const Json& payload,
                          const Json* sent) {
  if constexpr (RuleJudgedRecord<R>) {
    if (R* record = std::get_if<R>(&read)) {
      PayloadReadingCount::note(rules_of<R>());
      command.reading = judged_reading<R>(std::move(*record), payload, sent);
    }
  }
}

}  // namespace

AdmittedCommand judged_admitted_command(std::string_view type, const Json& payload, protocol::Command read,
                                        const Json* sent) {
  // The type is the one written as a name (the reader also takes other forms), and a record of
  // the array form is no record the handlers take.
  AdmittedCommand command{type, payload, protocol::codec::value_of<protocol::CommandType>(type), std::nullopt, {}, {}, {}, {}, {}, true, {}, {}};
  // Where the type as sent is not the one the reader read (a type given in another form is no
  // name here), the gate's record is not this command's: the payload is read as admission reads
  // it from the type as sent, once.
  if (command.command_type != read.type) return read_admitted_command(type, payload);
  if (command_rules(read.type) == nullptr) {
    if (payload.is_object()) command.record = std::move(read.payload);
    keep_unread_payload(command);
    return command;
  }
  switch (read.type) {
#define VORNAKEL_JUDGED_COMMAND(enumerator, wire_name, Record) \
  case protocol::CommandType::enumerator: judge_command_record<protocol::Record>(command, read.payload, payload, sent); break;
    VORNAKEL_COMMAND_TYPES(VORNAKEL_JUDGED_COMMAND)
#undef VORNAKEL_JUDGED_COMMAND
  }
  keep_unread_payload(command);
  return command;
}

}  // namespace vornakel::domain
