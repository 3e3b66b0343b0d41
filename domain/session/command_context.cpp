#include "domain/session/command_context.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "domain/session/prefix_owner.hpp"
#include "protocol/payloads/command_list.hpp"
#include "support/json_same_text.hpp"

namespace vornakel::domain {

const PayloadRules* command_rules(protocol::CommandType type) {
  // Every table registers itself before main runs, so one scan settles each type for good.
  static const auto by_type = [] {
    const std::size_t types = describe(protocol::codec::Tag<protocol::CommandType>{}).names.size();
    std::vector<const PayloadRules*> found(types, nullptr);
    for (std::size_t i = 0; i < types; ++i) {
      const auto* record = protocol::command_payload_codec(static_cast<protocol::CommandType>(i)).record();
      for (const PayloadRules* rules : registered_payload_rules())
        if (rules->read != nullptr && rules->record == record) found[i] = rules;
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

template <class R>
std::optional<Json> write_read_record(const AdmittedCommand& command) {
  if (const auto* reading = std::any_cast<PayloadReading<R>>(&command.reading))
    return protocol::codec::Codec<R>::write(reading->record);
  if (command.record)
    if (const R* record = std::get_if<R>(&*command.record)) return protocol::codec::Codec<R>::write(*record);
  return std::nullopt;
}

// The record the command's payload was read into, written as its codec writes it; none when no
// record of the command's type read it.
std::optional<Json> written_record(const AdmittedCommand& command) {
  if (!command.command_type) return std::nullopt;
  switch (*command.command_type) {
#define VORNAKEL_WRITTEN_RECORD(enumerator, wire_name, Record) \
  case protocol::CommandType::enumerator: return write_read_record<protocol::Record>(command);
    VORNAKEL_COMMAND_TYPES(VORNAKEL_WRITTEN_RECORD)
#undef VORNAKEL_WRITTEN_RECORD
  }
  return std::nullopt;
}

}  // namespace

void keep_unread_payload(AdmittedCommand& command) {
  const Json& payload = command.sent_payload;
  std::optional<Json> written = payload.is_object() ? written_record(command) : std::nullopt;
  command.values.reset();
  command.written_as_sent.clear();
  if (!written || !written->is_object()) {
    command.unread = payload;
    command.unread_whole = true;
    return;
  }
  command.unread_whole = false;
  command.unread = Json::object();
  command.written_as_sent.reserve(written->size());
  for (auto it = written->cbegin(); it != written->cend(); ++it) {
    const Json* sent = support::json_member(payload, it.key());
    command.written_as_sent.push_back(sent != nullptr && support::json_same_text(*sent, it.value()));
  }
  for (auto it = payload.cbegin(); it != payload.cend(); ++it) {
    const Json* own = support::json_member(*written, it.key());
    if (own == nullptr || !support::json_same_text(*own, it.value())) command.unread[it.key()] = it.value();
  }
}

const Json& sent_values(const AdmittedCommand& command) {
  if (command.unread_whole) return command.unread;
  if (command.values) return *command.values;
  Json values = Json::object();
  if (std::optional<Json> written = written_record(command); written && written->is_object()) {
    std::size_t i = 0;
    for (auto it = written->begin(); it != written->end(); ++it, ++i)
      if (i < command.written_as_sent.size() && command.written_as_sent[i]) values[it.key()] = std::move(it.value());
  }
  for (auto it = command.unread.cbegin(); it != command.unread.cend(); ++it) values[it.key()] = it.value();
  return command.values.emplace(std::move(values));
}

}  // namespace vornakel::domain
