/*
 * Turns code words into the stored lower-case codes. Several words may share one code:
 * "LEASE_CONFLICT" and "UNDO_CONFLICT" both become "conflict", while a word without a case of its
 * own, such as "NOT_FOUND", becomes "not_found".
 */
#include "protocol/codec/refusal.hpp"

#include <utility>

#include "support/ascii.hpp"

namespace vornakel::protocol {

Refusal refusal(std::string_view code_word, std::string_view message) {
  std::string code;
  if (code_word == "FORBIDDEN") {
    code = "not_authorized";
  } else if (code_word == "REVISION_CONFLICT" || code_word == "LEASE_CONFLICT" ||
             code_word == "UNDO_CONFLICT") {
    code = "conflict";
  } else {
    code = support::ascii_lower(code_word);
  }
  return Refusal{std::move(code), std::string(message)};
}

Refusal missing_text_refusal(std::string_view key) {
  std::string message(key);
  message += "が必要です";
  return Refusal{"invalid_command", std::move(message)};
}

}  // namespace vornakel::protocol
