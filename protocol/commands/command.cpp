#include "protocol/commands/command.hpp"

#include <optional>
#include <utility>

#include "protocol/commands/draft_payload_reader.hpp"

namespace vornakel::protocol {
namespace {

using codec::Input;
using codec::ReadResult;

// The caller's reader of the draft operation payload being read on this thread, while
// read_draft_command_json(value, payload) reads its envelope.
thread_local const DraftPayloadReader* draft_payload_reader = nullptr;

ReadResult<CommandPayload> read_draft_payload(std::size_t type, Input& payload) {
  const auto draft_type = static_cast<DraftOperationType>(type);
  // Taken while it reads, so that nothing the payload holds is read by it again.
  const DraftPayloadReader* own = std::exchange(draft_payload_reader, nullptr);
  if (own == nullptr) return read_command_payload(command_type_of(draft_type), payload);
  auto read = own->read(draft_type, payload, own->context);
  draft_payload_reader = own;
  TRY(read);
  return CommandPayload{};
}

// What one reading of "type" and "payload" has found so far.
struct AdjacentReading {
  const codec::EnumInfo* names = nullptr;
  ReadResult<CommandPayload> (*read_payload)(std::size_t type, Input& payload) = nullptr;
  std::optional<std::size_t> type;
  bool payload_seen = false;
  // A payload met before the type, held unread.
  std::optional<Json> held;
  CommandPayload payload;
};

ReadResult<void> read_type_entry(Input& in, void* state) {
  auto& s = *static_cast<AdjacentReading*>(state);
  s.type = TRY(in.read_unit_enum(*s.names));
  if (s.held) {
    codec::TreeInput held(*s.held, codec::TreeMode::buffered);
    s.payload = TRY(s.read_payload(*s.type, held));
    s.held.reset();
  }
  return {};
}

ReadResult<void> read_payload_entry(Input& in, void* state) {
  auto& s = *static_cast<AdjacentReading*>(state);
  s.payload_seen = true;
  if (s.type) {
    s.payload = TRY(s.read_payload(*s.type, in));
  } else {
    s.held = TRY(in.read_buffered());
  }
  return {};
}

void write_nothing(const codec::FieldInfo&, const void*, Json&) {}
bool writes_nothing(const codec::FieldInfo&, const void*) { return false; }
bool written_as_nothing(const codec::FieldInfo&, const void*, const Json&) { return false; }

// The two keys as a record of their own, so that the shared record logic walks the entries
// (in their order, a repeated key refused before its second value is looked at, every other
// key skipped unread). Built by hand: it reads into an AdjacentReading, not into a record, and
// stays out of the registry of declared tables.
codec::RecordInfo& build_adjacent_keys(codec::RecordInfo& built) {
    built.name = "Command";
    for (auto [name, read] : {std::pair{std::string_view("type"), &read_type_entry},
                              std::pair{std::string_view("payload"), &read_payload_entry}}) {
      codec::FieldInfo field;
      field.name = name;
      field.presence = codec::Presence::optional;
      field.type = &codec::Codec<Json>::type;
      field.read = read;
      field.write = &write_nothing;
      field.writes = &writes_nothing;
      field.written_as = &written_as_nothing;
      built.fields.push_back(field);
      built.names.push_back(name);
    }
    return built;
}

const codec::RecordInfo& adjacent_keys() {
  static codec::RecordInfo built;
  static const codec::RecordInfo& info = build_adjacent_keys(built);
  return info;
}

ReadResult<CommandPayload> read_adjacent(Input& entries, AdjacentReading& reading,
                                         std::size_t& type) {
  TRY(entries.read_record(adjacent_keys(), &reading));
  if (!reading.type) return std::unexpected(codec::missing_field("type"));
  if (!reading.payload_seen) return std::unexpected(codec::missing_field("payload"));
  type = *reading.type;
  return std::move(reading.payload);
}

Json write_adjacent(std::string_view name, const CommandPayload& payload) {
  Json out = Json::object();
  out["type"] = std::string(name);
  out["payload"] = write_command_payload(payload);
  return out;
}

}  // namespace

ReadResult<void> read_command(Input& entries, Command& out) {
  AdjacentReading reading;
  reading.names = &describe(codec::Tag<CommandType>{});
  reading.read_payload = [](std::size_t type, Input& payload) {
    return read_command_payload(static_cast<CommandType>(type), payload);
  };
  std::size_t type = 0;
  out.payload = TRY(read_adjacent(entries, reading, type));
  out.type = static_cast<CommandType>(type);
  return {};
}

ReadResult<void> read_draft_operation(Input& entries, DraftOperation& out) {
  AdjacentReading reading;
  reading.names = &describe(codec::Tag<DraftOperationType>{});
  reading.read_payload = &read_draft_payload;
  std::size_t type = 0;
  out.payload = TRY(read_adjacent(entries, reading, type));
  out.type = static_cast<DraftOperationType>(type);
  return {};
}

Json write_command(const Command& command) {
  return write_adjacent(codec::name_of(command.type), command.payload);
}

Json write_draft_operation(const DraftOperation& operation) {
  return write_adjacent(codec::name_of(operation.type), operation.payload);
}

codec::ReadResult<DraftCommand> read_draft_command_json(const Json& value, const DraftPayloadReader& payload) {
  struct Scope {
    explicit Scope(const DraftPayloadReader& reader) : outer(std::exchange(draft_payload_reader, &reader)) {}
    ~Scope() { draft_payload_reader = outer; }
    const DraftPayloadReader* outer;
  } scope(payload);
  return read_draft_command_json(value);
}

}  // namespace vornakel::protocol
