#pragma once
// A draft command's envelope read with its operation's payload handed to the caller's own
// reader: the envelope's keys are walked as read_draft_command_json walks them (the same order,
// the same texts), and where that reading would read the payload through the operation's record,
// the caller's reader reads it from the same input instead, once. Its refusal is the envelope's.
#include "protocol/codec/codec.hpp"
#include "protocol/commands/session_command.hpp"

namespace vornakel::protocol {

struct DraftPayloadReader {
  // Reads the payload of an operation of `type` from `payload` (the input the record reading
  // would have read), keeping what it read where `context` says.
  codec::ReadResult<void> (*read)(DraftOperationType type, codec::Input& payload, void* context) = nullptr;
  void* context = nullptr;
};

// The envelope, its operation's payload read by `payload` alone: the envelope's operation holds
// no record of it.
codec::ReadResult<DraftCommand> read_draft_command_json(const Json& value, const DraftPayloadReader& payload);

}  // namespace vornakel::protocol
