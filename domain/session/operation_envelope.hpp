#pragma once
// The operation envelope of a session command: its typed reading, the digest that tells a retry
// from another operation under the same id, and the client time held by chat operation ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The typed envelope (read and written back for chat digests) is the protocol's:
// protocol::read_session_command_json and protocol::session_command_digest_form.

// The canonical digest of a canonicalized copy of the whole envelope.
DomainResult<std::string> operation_command_digest(const Json& envelope);

// "chat." segment "." digits: the digits as a signed 64-bit time; none for any other form.
std::optional<std::int64_t> parse_operation_id_timestamp(std::string_view operation_id);

}  // namespace vornakel::domain
