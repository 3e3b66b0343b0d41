#pragma once
// One chat line as the chat entry prepared it for the line step: the text to act on and everything
// a message or dice job records of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/payloads/chat_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct ChatLine {
  bool is_dice_request = false;              // a dice.request operation
  const protocol::ChatSend& payload;          // after the secret prefix was taken off
  std::string_view line;                      // expanded, cut before its first "@"; not trimmed
  const Json& participant;
  const std::optional<std::string>& character_id;
  const Json& character;                      // folded record, or null
  std::int64_t now = 0;
  std::string_view operation_id;
  std::string_view original_body;             // as sent, before expansion
  // The records below are the line's own: the dice job made of it takes them, and a text message
  // takes those the caller no longer reads (its used values, audience and portrait).
  Json used_values;
  std::string channel_id;
  Json audience;
  bool secret = false;
  Json portrait;
  const Json& expression;                     // the chosen expression, or null
  std::string system_id;                      // the dice system a roll is read under
  // The command's result is read for a chat receipt alone, which keeps of a new dice job its id.
  bool result_for_receipt = false;

  bool is_dice_roll() const { return is_dice_request || payload.kind == std::optional<std::string>("dice"); }
};

}  // namespace vornakel::domain
