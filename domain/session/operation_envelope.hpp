#pragma once
// The operation envelope of a session command: its typed reading, the digest that tells a retry
// from another operation under the same id, and the client time held by chat operation ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct Precondition {
  std::string entity_type;
  std::string entity_id;
  std::uint64_t revision = 0;
};

// The typed envelope. The command part is kept as its "type" and "payload"; the payload records
// are typed by the protocol's command readers.
struct OperationEnvelope {
  std::string operation_id;
  std::uint64_t expected_epoch = 0;
  std::optional<std::vector<Precondition>> preconditions;
  std::string type;
  Json payload;  // null when absent
};

Result<Precondition, std::string> deserialize_precondition(const Json& value);
Result<OperationEnvelope, std::string> deserialize_operation_envelope(const Json& value);
// {"expected_epoch", "operation_id", "payload", "preconditions", "type"}.
Json serialize_operation_envelope(const OperationEnvelope& envelope);

// The canonical digest of a canonicalized copy of the whole envelope.
DomainResult<std::string> operation_command_digest(const Json& envelope);

// "chat." segment "." digits: the digits as a signed 64-bit time; none for any other form.
std::optional<std::int64_t> parse_operation_id_timestamp(std::string_view operation_id);

}  // namespace vornakel::domain
