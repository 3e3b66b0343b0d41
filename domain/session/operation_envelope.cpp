#include "domain/session/operation_envelope.hpp"

#include <charconv>

#include "support/canonical_json.hpp"

namespace vornakel::domain {

namespace {

Result<std::string, std::string> required_string(const Json& object, std::string_view key) {
  const Json* value = support::json_member(object, key);
  if (value == nullptr) return std::unexpected("missing field `" + std::string(key) + "`");
  const std::string* text = support::json_string(*value);
  if (text == nullptr) return std::unexpected("invalid type for `" + std::string(key) + "`, expected a string");
  return *text;
}

Result<std::uint64_t, std::string> required_u64(const Json& object, std::string_view key) {
  const Json* value = support::json_member(object, key);
  if (value == nullptr) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!value->is_number_integer() && !value->is_number_unsigned())
    return std::unexpected("invalid type for `" + std::string(key) + "`, expected u64");
  auto n = support::json_u64(*value);
  if (!n) return std::unexpected("invalid value for `" + std::string(key) + "`, expected u64");
  return *n;
}

}  // namespace

Result<Precondition, std::string> deserialize_precondition(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type: expected struct Precondition"));
  Precondition out;
  out.entity_type = TRY(required_string(value, "entity_type"));
  out.entity_id = TRY(required_string(value, "entity_id"));
  out.revision = TRY(required_u64(value, "revision"));
  return out;
}

Result<OperationEnvelope, std::string> deserialize_operation_envelope(const Json& value) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type: expected struct SessionCommand"));
  OperationEnvelope out;
  out.operation_id = TRY(required_string(value, "operation_id"));
  out.expected_epoch = TRY(required_u64(value, "expected_epoch"));
  if (const Json* list = support::json_member(value, "preconditions"); list != nullptr && !list->is_null()) {
    if (!list->is_array()) return std::unexpected(std::string("invalid type for `preconditions`, expected a sequence"));
    out.preconditions.emplace();
    for (const Json& element : *list) out.preconditions->push_back(TRY(deserialize_precondition(element)));
  }
  out.type = TRY(required_string(value, "type"));
  if (const Json* payload = support::json_member(value, "payload")) out.payload = *payload;
  return out;
}

Json serialize_operation_envelope(const OperationEnvelope& envelope) {
  Json out = Json::object();
  out["operation_id"] = envelope.operation_id;
  out["expected_epoch"] = envelope.expected_epoch;
  if (envelope.preconditions) {
    Json list = Json::array();
    for (const Precondition& p : *envelope.preconditions)
      list.push_back(Json{{"entity_id", p.entity_id}, {"entity_type", p.entity_type}, {"revision", p.revision}});
    out["preconditions"] = std::move(list);
  } else {
    out["preconditions"] = nullptr;
  }
  out["type"] = envelope.type;
  out["payload"] = envelope.payload;
  return out;
}

DomainResult<std::string> operation_command_digest(const Json& envelope) {
  Json copy = envelope;
  support::canonicalize_json_value(copy);
  return support::canonical_json_digest(copy);
}

std::optional<std::int64_t> parse_operation_id_timestamp(std::string_view operation_id) {
  constexpr std::string_view prefix = "chat.";
  if (!operation_id.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = operation_id.substr(prefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view segment = rest.substr(0, dot);
  if (segment.empty() || segment.size() > 128) return std::nullopt;
  for (char c : segment) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  const std::string_view digits = rest.substr(dot + 1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace vornakel::domain
