#pragma once
// The error value of the local API, asset checks, MCP tools, native commands and capture:
// a snake_case code the callers branch on and a Japanese sentence for the user.
#include <string>
#include <string_view>

namespace vornakel {

struct CodeMessageError {
  std::string code;
  std::string message;

  // "code: message", the one-line form used in logs and wrapped messages.
  std::string to_string() const { return code + ": " + message; }
  friend bool operator==(const CodeMessageError&, const CodeMessageError&) = default;
};

inline CodeMessageError new_code_message_error(std::string_view code, std::string_view message) {
  return CodeMessageError{std::string(code), std::string(message)};
}

inline CodeMessageError new_code_message_error(std::string_view code, std::string&& message) {
  return CodeMessageError{std::string(code), std::move(message)};
}

// A literal would otherwise fit both overloads above equally well.
inline CodeMessageError new_code_message_error(std::string_view code, const char* message) {
  return CodeMessageError{std::string(code), std::string(message)};
}

}  // namespace vornakel
