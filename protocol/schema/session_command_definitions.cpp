/*
 * Builds the schemas of two envelopes whose own fields sit in the same object as a command's type
 * and payload. command_union makes one oneOf alternative per type name, and the two public
 * functions hand that union to record_schema as the flattened part beside the envelope record's
 * own table.
 */
#include "protocol/schema/session_command_definitions.hpp"

#include <cstddef>
#include <utility>

#include "protocol/commands/session_command.hpp"
#include "protocol/payloads/command_payloads.hpp"
#include "protocol/schema/forms.hpp"

namespace vornakel::protocol::schema {

namespace {

// One alternative per command type, in the order of the type's names: the type beside the
// payload record the command table gives it.
template <class Type, class PayloadOf>
Json command_union(SchemaGen& gen, PayloadOf payload_of) {
  const codec::EnumInfo& types = *codec::Codec<Type>::unit_enum();
  Json alternatives = Json::array();
  for (std::size_t i = 0; i < types.names.size(); ++i) {
    // The index doubles as the enumerator, so Type must count from 0 without gaps in the order of
    // its names: i = 1 in DraftOperationType pairs edit.undo with its own payload. The payload has
    // to be a record, since record() is dereferenced at once.
    const codec::RecordInfo& payload = *payload_of(static_cast<Type>(i)).record();
    alternatives.push_back(adjacent_alternative(types.names[i], record_form(gen, payload)));
  }
  Json out = Json::object();
  out["oneOf"] = std::move(alternatives);
  return out;
}

// Goes through command_type_of because the two enums number the same name differently:
// lease.acquire is 3 among the six draft operations but 65 among the 68 command types, so a plain
// cast would fetch another command's payload.
const CommandPayloadCodec& draft_operation_payload(DraftOperationType type) {
  return command_payload_codec(command_type_of(type));
}

}  // namespace

Json session_command_json_schema(SchemaGen& gen) {
  RecordParts parts;
  parts.flattened = command_union<CommandType>(gen, command_payload_codec);
  return record_schema(gen, *codec::Codec<SessionCommand>::record(), parts);
}

Json draft_command_json_schema(SchemaGen& gen) {
  RecordParts parts;
  parts.flattened = command_union<DraftOperationType>(gen, draft_operation_payload);
  return record_schema(gen, *codec::Codec<DraftCommand>::record(), parts);
}

}  // namespace vornakel::protocol::schema
