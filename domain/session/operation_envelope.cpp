/*
 * Derives two values from an operation: a digest of its envelope and the time in a chat operation
 * id.
 */
#include "domain/session/operation_envelope.hpp"

#include <charconv>

#include "support/canonical_json.hpp"

namespace vornakel::domain {

DomainResult<std::string> operation_command_digest(const Json& envelope) {
  // Canonicalizing rewrites the value in place, so it works on a copy.
  Json copy = envelope;
  support::canonicalize_json_value(copy);
  return support::canonical_json_digest(copy);
}

// "chat.ab.1700" gives 1700. The first dot after the prefix ends the segment, so "chat.a.1.2"
// leaves "1.2" as digits and gives none.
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
  // Checked here because from_chars would accept a leading minus sign.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too large for 64 bits give none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace vornakel::domain
