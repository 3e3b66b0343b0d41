#pragma once
// Payloads of chat messages, dice requests, reveals and channels. Who may post where, text
// lengths and the meaning of `kind` belong to the chat handler.
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/audience.hpp"

namespace vornakel::protocol {

// Also the record of the `dice.request` action.
struct ChatSend {
  std::optional<std::string> text;
  std::optional<std::string> command;
  std::optional<std::string> system_id;
  std::optional<std::string> channel_id;
  std::optional<std::string> character_id;
  std::optional<std::string> expression_id;
  std::optional<std::string> label;
  std::optional<std::string> kind;
  std::optional<bool> secret;
};
VORNAKEL_RECORD(ChatSend, ignore_unknown_keys, VORNAKEL_FIELD(text, defaulted),
                VORNAKEL_FIELD(command, defaulted), VORNAKEL_FIELD(system_id, defaulted),
                VORNAKEL_FIELD(channel_id, defaulted), VORNAKEL_FIELD(character_id, defaulted),
                VORNAKEL_FIELD(expression_id, defaulted), VORNAKEL_FIELD(label, defaulted),
                VORNAKEL_FIELD(kind, defaulted), VORNAKEL_FIELD(secret, defaulted))

struct ChatEdit {
  std::string message_id;
  std::string text;
};
VORNAKEL_RECORD(ChatEdit, ignore_unknown_keys, VORNAKEL_FIELD(message_id), VORNAKEL_FIELD(text))

struct MessageRef {
  std::string message_id;
};
VORNAKEL_RECORD(MessageRef, ignore_unknown_keys, VORNAKEL_FIELD(message_id))

// A dice result made visible: to whom, for results whose reveal does not follow their channel
// (left out, everyone).
struct DiceReveal {
  std::string message_id;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(DiceReveal, ignore_unknown_keys, VORNAKEL_FIELD(message_id),
                VORNAKEL_FIELD(audience, defaulted))

struct ChatReveal {
  std::string channel_id;
  std::vector<std::string> message_ids;
};
VORNAKEL_RECORD(ChatReveal, ignore_unknown_keys, VORNAKEL_FIELD(channel_id),
                VORNAKEL_FIELD(message_ids))

struct ChannelCreate {
  std::string name;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(ChannelCreate, ignore_unknown_keys, VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(audience, defaulted))

struct ChannelUpdate {
  std::string channel_id;
  std::optional<std::string> name;
  std::optional<bool> archived;
  std::optional<Audience> audience;
};
VORNAKEL_RECORD(ChannelUpdate, ignore_unknown_keys, VORNAKEL_FIELD(channel_id),
                VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(archived, defaulted),
                VORNAKEL_FIELD(audience, defaulted))

struct ChannelRef {
  std::string channel_id;
};
VORNAKEL_RECORD(ChannelRef, ignore_unknown_keys, VORNAKEL_FIELD(channel_id, rule().required_text()))
VORNAKEL_RULES(ChannelRef)

}  // namespace vornakel::protocol
