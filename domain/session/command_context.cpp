#include "domain/session/command_context.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "domain/session/prefix_owner.hpp"
#include "protocol/payloads/command_list.hpp"

namespace vornakel::domain {

const PayloadRules* command_rules(protocol::CommandType type) {
  // Every table registers itself before main runs, so one scan settles each type for good.
  static const auto by_type = [] {
    const std::size_t types = describe(protocol::codec::Tag<protocol::CommandType>{}).names.size();
    std::vector<const PayloadRules*> found(types, nullptr);
    for (std::size_t i = 0; i < types; ++i) {
      const auto* record = protocol::command_payload_codec(static_cast<protocol::CommandType>(i)).record();
      for (const PayloadRules* rules : registered_payload_rules())
        if (rules->record == record && rules->read != nullptr) found[i] = rules;
    }
    return found;
  }();
  const auto index = static_cast<std::size_t>(type);
  return index < by_type.size() ? by_type[index] : nullptr;
}

AdmittedCommand read_admitted_command(std::string_view type, const Json& payload) {
  AdmittedCommand command{type, payload, protocol::codec::value_of<protocol::CommandType>(type), std::nullopt, {}, {}, {}, {}, {}, true, {}, {}};
  if (!command.command_type) {
    // A type that names no command reaches a handler only by its owner's prefix. The items' owner
    // judges every payload of its prefix by a stored item's rules (a missing object id is refused
    // before the unknown type), so that reading is made here, the one this command gets.
    if (prefix_owner(type) == PrefixOwner::items)
      if (const PayloadRules* rules = command_rules(protocol::CommandType::item_store))
        command.reading = rules->read(payload);
  } else if (const PayloadRules* rules = command_rules(*command.command_type)) {
    command.reading = rules->read(payload);
  } else if (payload.is_object()) {
    auto read = protocol::read_command_payload(*command.command_type, payload, protocol::codec::TreeMode::buffered);
    if (read) command.record = std::move(*read);
  }
  keep_unread_payload(command);
  return command;
}

namespace {

// The record a command's payload was read into, with its table.
struct ReadRecord {
  const protocol::codec::RecordInfo* info = nullptr;
  const void* record = nullptr;
};

template <class R>
ReadRecord record_read(const AdmittedCommand& command) {
  if (const auto* reading = std::any_cast<PayloadReading<R>>(&command.reading))
    return {protocol::codec::Codec<R>::record(), &reading->record};
  if (command.record)
    if (const R* record = std::get_if<R>(&*command.record)) return {protocol::codec::Codec<R>::record(), record};
  return {};
}

// The record the command's payload was read into; none when no record of the command's type
// read it.
ReadRecord read_record(const AdmittedCommand& command) {
  if (!command.command_type) return {};
  switch (*command.command_type) {
#define VORNAKEL_READ_RECORD(enumerator, wire_name, Record) \
  case protocol::CommandType::enumerator: return record_read<protocol::Record>(command);
    VORNAKEL_COMMAND_TYPES(VORNAKEL_READ_RECORD)
#undef VORNAKEL_READ_RECORD
  }
  return {};
}

}  // namespace

void keep_unread_payload(AdmittedCommand& command) {
  const Json& payload = command.sent_payload;
  const ReadRecord read = payload.is_object() ? read_record(command) : ReadRecord{};
  command.values.reset();
  command.given_back.clear();
  if (read.info == nullptr) {
    command.unread = payload;
    command.unread_whole = true;
    return;
  }
  // Each entry sent is held against the member the record read it into, in place: nothing is
  // written to find what the record does not give back.
  command.unread_whole = false;
  command.unread = Json::object();
  for (auto it = payload.cbegin(); it != payload.cend(); ++it) {
    if (protocol::codec::record_gives_back(*read.info, read.record, it.key(), it.value()))
      command.given_back.push_back(it.key());
    else
      command.unread[it.key()] = it.value();
  }
}

namespace {

// No number anywhere in the value: a value written with its text is then this very value (only
// a number's kind can differ between two values of one text).
bool holds_no_number(const Json& value) {
  if (value.is_number()) return false;
  if (value.is_object() || value.is_array())
    for (const Json& element : value)
      if (!holds_no_number(element)) return false;
  return true;
}

}  // namespace

const Json& sent_values(const AdmittedCommand& command) {
  if (command.unread_whole) return command.unread;
  if (command.values) return *command.values;
  // Every entry of the payload is one the record gives back with the text sent or one kept
  // beside it as sent: where no entry given back holds a number, the values are the payload's.
  const Json& payload = command.sent_payload;
  if (std::all_of(command.given_back.begin(), command.given_back.end(), [&](std::string_view key) {
        const Json* member = support::json_member(payload, key);
        return member != nullptr && holds_no_number(*member);
      }))
    return payload;
  Json values = Json::object();
  if (const ReadRecord read = read_record(command); read.info != nullptr) {
    Json written = protocol::codec::write_record(*read.info, read.record);
    for (std::string_view key : command.given_back)
      if (Json* member = support::json_member(written, key)) values[std::string(key)] = std::move(*member);
  }
  for (auto it = command.unread.cbegin(); it != command.unread.cend(); ++it) values[it.key()] = it.value();
  return command.values.emplace(std::move(values));
}

}  // namespace vornakel::domain
