/*
 * Reads a command's payload into its typed record; an unknown type, a payload that is no object or
 * a failed read leaves the record empty without an error.
 */
#include "domain/session/admission/command_context.hpp"

namespace vornakel::domain {

AdmittedCommand read_admitted_command(std::string_view type, const Json& payload) {
  AdmittedCommand command{type, payload, protocol::codec::value_of<protocol::CommandType>(type), std::nullopt};
  if (command.command_type && payload.is_object()) {
    auto read = protocol::read_command_payload(*command.command_type, payload, protocol::codec::TreeMode::buffered);
    if (read) command.record = std::move(*read);
  }
  return command;
}

}  // namespace vornakel::domain
