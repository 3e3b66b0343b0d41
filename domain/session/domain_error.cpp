/*
 * Makes the refusals of session operations and the guards that return them. The text guards all
 * end in the pointer overload of require_text, which refuses null and empty text alike and
 * otherwise gives back the pointer it got, so a result is valid only as long as the value it was
 * read from. The role guards compare the participant's own "role" text, so a missing or non-text
 * role passes none of them.
 */
#include "domain/session/domain_error.hpp"

namespace vornakel::domain {

DomainError domain_error(std::string_view code_word, std::string_view message) {
  return protocol::refusal(code_word, message);
}

DomainError domain_error_with_code(std::string_view code, std::string_view message) {
  return DomainError{std::string(code), std::string(message)};
}

DomainError not_authorized_error(std::string_view message) { return domain_error("NOT_AUTHORIZED", message); }

Json domain_error_json(const DomainError& error) {
  return Json{{"code", error.code}, {"message", error.message}};
}

DomainResult<const std::string*> require_string_field(const Json& value, std::string_view key) {
  return require_text(support::json_string_member(value, key), key);
}

DomainError missing_text_error(std::string_view key) { return protocol::missing_text_refusal(key); }

DomainResult<const std::string*> require_text(const std::string* text, std::string_view key) {
  if (text == nullptr || text->empty()) return std::unexpected(missing_text_error(key));
  return text;
}

DomainResult<const std::string*> require_text(const std::optional<std::string>& text, std::string_view key) {
  // The pointer leads into the caller's optional, which must outlive the result.
  return require_text(text ? &*text : nullptr, key);
}

namespace {

bool role_is(const Json& participant, std::string_view role) {
  const std::string* text = support::json_string_member(participant, "role");
  return text != nullptr && *text == role;
}

}  // namespace

DomainResult<void> require_gm(const Json& participant) {
  if (role_is(participant, "gm")) return {};
  return std::unexpected(domain_error("FORBIDDEN", "GM権限が必要です"));
}

DomainResult<void> require_edit_permission(const Json& participant) {
  if (role_is(participant, "gm")) return {};
  return std::unexpected(domain_error("FORBIDDEN", "制作編集権限が必要です"));
}

// Names the roles let through, so an unknown role is refused like a spectator.
DomainResult<void> require_not_spectator(const Json& participant) {
  if (role_is(participant, "gm") || role_is(participant, "pl")) return {};
  return std::unexpected(domain_error("FORBIDDEN", "観戦者は状態変更できません"));
}

}  // namespace vornakel::domain
