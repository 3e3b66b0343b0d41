#include "protocol/commands/session_command.hpp"

#include "support/canonical_json.hpp"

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

std::string session_command_digest(const SessionCommand& command) {
  // The members in byte order of their keys, as the form's compact text lays them out.
  return support::canonical_text_digest([&](support::CanonicalTextOut& out) {
    out.raw(R"({"expected_epoch":)");
    out.value(Json(command.expected_epoch));
    out.raw(R"(,"operation_id":)");
    out.string(command.operation_id);
    out.raw(R"(,"payload":)");
    out.value(write_command_payload(command.command.payload));
    if (command.preconditions) {
      out.raw(R"(,"preconditions":)");
      out.value(codec::write_value(*command.preconditions));
    }
    out.raw(R"(,"type":)");
    out.string(codec::name_of(command.command.type));
    out.raw("}");
  });
}

}  // namespace vornakel::protocol
