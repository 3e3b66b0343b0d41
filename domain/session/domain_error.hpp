#pragma once
// The refusal of a session operation: a lower-case code that callers and the front end branch on,
// and a Japanese sentence for the user.
#include <optional>
#include <string>
#include <string_view>

#include "protocol/codec/refusal.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::domain {

// The protocol states the refusals its payloads' rules give; the session's own are of that form.
using DomainError = protocol::Refusal;

template <class T>
using DomainResult = Result<T, DomainError>;

// From an upper-case code word: "FORBIDDEN" is stored as "not_authorized", the three conflict
// words as "conflict", every other word with its ASCII capitals lowered.
DomainError domain_error(std::string_view code_word, std::string_view message);
// A refusal whose lower-case code is given as it is stored ("not_member", "stale_epoch" ...).
DomainError domain_error_with_code(std::string_view code, std::string_view message);
DomainError not_authorized_error(std::string_view message);

// {"code", "message"}, the form in which reports carry a refusal.
Json domain_error_json(const DomainError& error);

// value[key] when it is a non-empty string; else "invalid_command", key + "が必要です".
DomainResult<const std::string*> require_string_field(const Json& value, std::string_view key);
// The same rule for a text already read (null when there was none).
DomainResult<const std::string*> require_text(const std::string* text, std::string_view key);
// The same rule for a text a record holds when it was given as one.
DomainResult<const std::string*> require_text(const std::optional<std::string>& text, std::string_view key);
// What require_text answers for a text that is missing or empty.
DomainError missing_text_error(std::string_view key);

// Role guards on a participant record's "role" (exact, case-sensitive).
DomainResult<void> require_gm(const Json& participant);
DomainResult<void> require_edit_permission(const Json& participant);
DomainResult<void> require_not_spectator(const Json& participant);

}  // namespace vornakel::domain
