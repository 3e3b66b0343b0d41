#include "domain/session/command_context.hpp"

#include <cstddef>
#include <vector>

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
  AdmittedCommand command{type, payload, protocol::codec::value_of<protocol::CommandType>(type), std::nullopt, {}, {}, {}};
  if (!command.command_type) return command;
  if (const PayloadRules* rules = command_rules(*command.command_type)) {
    command.reading = rules->read(payload);
  } else if (payload.is_object()) {
    auto read = protocol::read_command_payload(*command.command_type, payload, protocol::codec::TreeMode::buffered);
    if (read) command.record = std::move(*read);
  }
  return command;
}

}  // namespace vornakel::domain
