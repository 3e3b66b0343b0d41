#pragma once
// The payload record of each session command type and draft operation type, so that the
// command readers pick the record's reader by tag and the writers write whichever record a
// command holds.
#include <cstddef>
#include <type_traits>
#include <variant>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/avatar_payloads.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/handout_payloads.hpp"
#include "protocol/payloads/interaction_payloads.hpp"
#include "protocol/payloads/lease_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"

namespace vornakel::protocol {

namespace detail {
// The records in their first place in the list, each once.
template <class... Ts>
struct RecordList {};
template <class List, class... Rest>
struct UniqueRecords;
template <class... Kept>
struct UniqueRecords<RecordList<Kept...>> {
  using type = std::variant<Kept...>;
};
template <class... Kept, class Next, class... Rest>
struct UniqueRecords<RecordList<Kept...>, Next, Rest...>
    : std::conditional_t<(std::is_same_v<Kept, Next> || ...), UniqueRecords<RecordList<Kept...>, Rest...>,
                         UniqueRecords<RecordList<Kept..., Next>, Rest...>> {};
}  // namespace detail

// Every record a session command carries, once each (types that share a record differ by their
// tag alone): the empty record first, then each in the place it first has in the list.
#define VORNAKEL_COMMAND_RECORD(enumerator, wire_name, Record) , Record
using CommandPayload = typename detail::UniqueRecords<
    detail::RecordList<Empty> VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_RECORD)>::type;
// The same of the draft operations' records alone.
using DraftOperationPayload = typename detail::UniqueRecords<
    detail::RecordList<Empty> VORNAKEL_DRAFT_OPERATION_TYPES(VORNAKEL_COMMAND_RECORD)>::type;
#undef VORNAKEL_COMMAND_RECORD

// The record a command type carries.
template <CommandType Type>
struct CommandRecordOf;
#define VORNAKEL_COMMAND_RECORD_OF(enumerator, wire_name, Record) \
  template <>                                                    \
  struct CommandRecordOf<CommandType::enumerator> {              \
    using type = Record;                                         \
  };
VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_RECORD_OF)
#undef VORNAKEL_COMMAND_RECORD_OF
template <CommandType Type>
using CommandRecord = typename CommandRecordOf<Type>::type;

#define VORNAKEL_COMMAND_COUNT(enumerator, wire_name, Record) +1
inline constexpr std::size_t command_type_count = 0 VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_COUNT);
#undef VORNAKEL_COMMAND_COUNT

// The payload record that a command type selects: its table, and its reader into a
// CommandPayload holding that record.
struct CommandPayloadCodec {
  const codec::RecordInfo* (*record)() = nullptr;
  codec::ReadResult<CommandPayload> (*read)(codec::Input& payload) = nullptr;
};

const CommandPayloadCodec& command_payload_codec(CommandType type);

// Reads the payload of a command of `type` from any road of input.hpp (the command reader
// hands it the buffered "payload" value).
codec::ReadResult<CommandPayload> read_command_payload(CommandType type, codec::Input& payload);
codec::ReadResult<CommandPayload> read_command_payload(CommandType type, const Json& payload,
                                                       codec::TreeMode mode);

// The record's object, whichever record the payload holds.
Json write_command_payload(const CommandPayload& payload);

// A draft operation carries the record of the session command of the same name.
CommandType command_type_of(DraftOperationType type);

// Whether a draft operation takes, renews or gives back an edit lease rather than editing the
// document: those listed in the lease part of the draft's operations.
constexpr bool is_lease_operation(DraftOperationType type) {
  switch (type) {
#define VORNAKEL_DRAFT_LEASE_CASE(enumerator, wire_name, Record) case DraftOperationType::enumerator:
    VORNAKEL_DRAFT_LEASE_TYPES(VORNAKEL_DRAFT_LEASE_CASE)
#undef VORNAKEL_DRAFT_LEASE_CASE
      return true;
    default: return false;
  }
}

}  // namespace vornakel::protocol
