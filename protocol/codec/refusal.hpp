#pragma once
// A refusal as the protocol states it: a lower-case code that callers and the front end branch
// on, and a Japanese sentence for the user.
#include <string>
#include <string_view>

namespace vornakel::protocol {

struct Refusal {
  std::string code;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// From an upper-case code word: "FORBIDDEN" is stored as "not_authorized", the three conflict
// words as "conflict", every other word with its ASCII capitals lowered.
Refusal refusal(std::string_view code_word, std::string_view message);
// What a text that is missing or empty is refused with: "invalid_command", key + "が必要です".
Refusal missing_text_refusal(std::string_view key);

}  // namespace vornakel::protocol
