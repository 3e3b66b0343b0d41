#pragma once
// The envelopes of a session operation (`SessionCommand`) and of a draft edit (`DraftCommand`):
// the typed readings that prove a JSON value has the envelope's shape before it is stored,
// applied or run, and the writing that the session domain and the draft road use (replay
// digests and receipts; the one reading of a draft command).
//
// Both envelopes are read from an object only (a top-level array is refused like any other
// non-object). Own keys are read in the value's key order, so `expected_epoch` comes before
// `operation_id`; every key other than the own ones, "type" and "payload" is ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/commands/command.hpp"
#include "protocol/commands/precondition.hpp"

namespace vornakel::protocol {

struct SessionCommand {
  std::string operation_id;
  std::uint64_t expected_epoch = 0;
  // Absent and null read as no list; an empty array is an empty list.
  std::optional<std::vector<Precondition>> preconditions;
  Command command;
};
VORNAKEL_RECORD(SessionCommand, flatten<&Self::command>(), VORNAKEL_FIELD(operation_id),
                VORNAKEL_FIELD(expected_epoch), VORNAKEL_FIELD(preconditions, optional))

// A draft edit has no epoch: an `expected_epoch` key is one of the ignored ones.
struct DraftCommand {
  std::string operation_id;
  std::optional<std::vector<Precondition>> preconditions;
  DraftOperation operation;
};
VORNAKEL_RECORD(DraftCommand, flatten<&Self::operation>(), VORNAKEL_FIELD(operation_id),
                VORNAKEL_FIELD(preconditions, optional))

// The typed envelope from a value tree; payloads and everything below them are read as
// buffered content. The caller's value is only read. A refusal's `to_string()` is the gate's
// one text (" at line L column C" follows only a message that has a position, which a value
// tree never gives).
codec::ReadResult<SessionCommand> read_session_command_json(const Json& value);
// A draft command read directly from the tree, or the reader's error (its `to_string()` is the
// text the gate of a session command gives).
codec::ReadResult<DraftCommand> read_draft_command_json(const Json& value);

// The one form of a command that its digest is taken from: "expected_epoch", "operation_id",
// "payload", "preconditions" (only when the command has a list) and "type" as the plain name.
// Key order, ignored keys and the single-key object form of the type leave no trace.
Json session_command_digest_form(const SessionCommand& command);
// The digest of that form (support::canonical_json_digest of it), its text hashed as it is
// written: the envelope's own members and the type straight from the command, a chat command's
// payload straight from its record, and only any other payload (and a list of preconditions)
// written as a value first.
std::string session_command_digest(const SessionCommand& command);

}  // namespace vornakel::protocol
