#pragma once
// The adjacently tagged part of the command envelopes: "type" names the operation and
// "payload" holds its record. `Command` has the 68 session command types, `DraftOperation` the
// six a draft accepts. Both stand flattened in their envelope, so they are read from the
// entries the envelope leaves over; only "type" and "payload" are looked at.
//
// Reading: the type is a name, or an object whose single key is the name (with null or an
// empty object); never a number. A payload met before its type is held until the type is
// known, so the type's error always comes first and the payload of an unknown type is never
// read. Every type needs a payload, also those whose record is `Empty`.
#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/command_payloads.hpp"

namespace vornakel::protocol {

struct Command {
  CommandType type = CommandType::participant_ready;
  // The record that `type` selects (command_payload_codec).
  CommandPayload payload;
};

struct DraftOperation {
  DraftOperationType type = DraftOperationType::edit_batch;
  CommandPayload payload;
};

// {"payload": the record's object, "type": the name}.
Json write_command(const Command& command);
Json write_draft_operation(const DraftOperation& operation);

codec::ReadResult<void> read_command(codec::Input& entries, Command& out);
codec::ReadResult<void> read_draft_operation(codec::Input& entries, DraftOperation& out);

}  // namespace vornakel::protocol

namespace vornakel::protocol::codec {

template <>
struct Codec<protocol::Command> {
  static ReadResult<void> read(Input& in, protocol::Command& out) {
    return protocol::read_command(in, out);
  }
  static Json write(const protocol::Command& value) { return protocol::write_command(value); }
};

template <>
struct Codec<protocol::DraftOperation> {
  static ReadResult<void> read(Input& in, protocol::DraftOperation& out) {
    return protocol::read_draft_operation(in, out);
  }
  static Json write(const protocol::DraftOperation& value) {
    return protocol::write_draft_operation(value);
  }
};

}  // namespace vornakel::protocol::codec
