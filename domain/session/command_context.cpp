#include "domain/session/command_context.hpp"

namespace vornakel::domain {

AdmittedCommand read_admitted_command(std::string_view type, const Json& payload) {
  AdmittedCommand command{type, payload, protocol::codec::value_of<protocol::CommandType>(type), std::nullopt};
  if (command.command_type && payload.is_object()) {
    auto read = protocol::read_command_payload(*command.command_type, payload, protocol::codec::TreeMode::buffered);
    if (read) command.record = std::move(*read);
  }
  return command;
}

AdmittedCommand admitted_command(std::string_view type, const Json& payload, protocol::Command read) {
  // As read_admitted_command: the type is the one written as a name (the reader also takes other
  // forms), and a record of the array form is no record the handlers take.
  AdmittedCommand command{type, payload, protocol::codec::value_of<protocol::CommandType>(type), std::nullopt};
  if (command.command_type == read.type && payload.is_object()) command.record = std::move(read.payload);
  return command;
}

}  // namespace vornakel::domain
