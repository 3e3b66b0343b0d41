#pragma once
// The error value of the web service client and of the sync built on it: a code the callers
// branch on, a fixed Japanese sentence, and the HTTP status of the reply it comes from. The
// service's own message text never travels in one.
#include <optional>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"

namespace vornakel::authoring {

struct AuthoringClientError {
  std::string code;
  std::string message;
  std::optional<int> status;

  AuthoringClientError() = default;
  AuthoringClientError(std::string c, std::string m, std::optional<int> s = std::nullopt)
      : code(std::move(c)), message(std::move(m)), status(s) {}
  // The configuration files report their failures as code and message alone.
  AuthoringClientError(const CodeMessageError& e) : code(e.code), message(e.message) {}  // NOLINT

  // "code: message"
  std::string to_string() const { return code + ": " + message; }
  friend bool operator==(const AuthoringClientError&, const AuthoringClientError&) = default;
};

inline AuthoringClientError new_authoring_error(std::string_view code, std::string_view message) {
  return AuthoringClientError(std::string(code), std::string(message));
}

}  // namespace vornakel::authoring
