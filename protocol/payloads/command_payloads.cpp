/*
 * Turns a command type into the reader and record table of its payload through one array built
 * from the command list, and writes a payload back by visiting the record it holds. The tree
 * overload wraps its JSON and joins the same lookup, so both reading roads share one reader per
 * type.
 */
#include "protocol/payloads/command_payloads.hpp"

#include <array>
#include <string_view>

namespace vornakel::protocol {
namespace {

template <class T>
CommandPayloadCodec entry() {
  CommandPayloadCodec out;
  out.record = &codec::Codec<T>::record;
  out.read = [](codec::Input& in) -> codec::ReadResult<CommandPayload> {
    T record{};
    TRY(codec::Codec<T>::read(in, record));
    // Naming the alternative needs T exactly once in the variant, which UniqueRecords ensures for
    // types sharing a record.
    return CommandPayload(std::in_place_type<T>, std::move(record));
  };
  return out;
}

// In the order of CommandType: the record each type of the list carries.
const std::array<CommandPayloadCodec, command_type_count>& table() {
#define VORNAKEL_COMMAND_ENTRY(enumerator, wire_name, Record) entry<Record>(),
  static const std::array<CommandPayloadCodec, command_type_count> codecs{
      VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_ENTRY)};
#undef VORNAKEL_COMMAND_ENTRY
  return codecs;
}

// No two types share a name.
constexpr bool names_are_unique() {
#define VORNAKEL_COMMAND_WIRE_NAME(enumerator, wire_name, Record) std::string_view(wire_name),
  constexpr std::array names{VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_WIRE_NAME)};
#undef VORNAKEL_COMMAND_WIRE_NAME
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j]) return false;
  return true;
}
static_assert(names_are_unique(), "two command types are sent under one name");

}  // namespace

const CommandPayloadCodec& command_payload_codec(CommandType type) {
  // Enumerators must count from zero in list order; the index is not bounds-checked.
  return table()[static_cast<std::size_t>(type)];
}

codec::ReadResult<CommandPayload> read_command_payload(CommandType type, codec::Input& payload) {
  return command_payload_codec(type).read(payload);
}

codec::ReadResult<CommandPayload> read_command_payload(CommandType type, const Json& payload,
                                                       codec::TreeMode mode) {
  codec::TreeInput input(payload, mode);
  return read_command_payload(type, input);
}

Json write_command_payload(const CommandPayload& payload) {
  return std::visit(
      [](const auto& record) {
        // The type tag is not written: timer.pause and timer.resume both give a plain TimerRef
        // object.
        return codec::Codec<std::decay_t<decltype(record)>>::write(record);
      },
      payload);
}

CommandType command_type_of(DraftOperationType type) {
  switch (type) {
#define VORNAKEL_DRAFT_OPERATION_COMMAND(enumerator, wire_name, Record) \
  case DraftOperationType::enumerator: return CommandType::enumerator;
    // Matched by name because positions differ: edit_batch opens the draft list but follows every
    // session-only type in CommandType.
    VORNAKEL_DRAFT_OPERATION_TYPES(VORNAKEL_DRAFT_OPERATION_COMMAND)
#undef VORNAKEL_DRAFT_OPERATION_COMMAND
  }
  // Reached only by a value outside the listed enumerators.
  return CommandType::edit_batch;
}

}  // namespace vornakel::protocol
