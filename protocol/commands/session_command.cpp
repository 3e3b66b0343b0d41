#include "protocol/commands/session_command.hpp"

namespace vornakel::protocol {
codec::ReadResult<SessionCommand> read_session_command_json(const Json& value) {
  return codec::read_value<SessionCommand>(value, codec::TreeMode::direct);
}

codec::ReadResult<DraftCommand> read_draft_command_json(const Json& value) {
  return codec::read_value<DraftCommand>(value, codec::TreeMode::direct);
}

Json session_command_digest_form(const SessionCommand& command) {
  return codec::write_value(command);
}

}  // namespace vornakel::protocol
