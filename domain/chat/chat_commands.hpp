#pragma once
// The one entry of chat, dice and channel commands: posts and rolls with their shared checks
// (role, channel, speaking character, body size, secrecy), and the message and channel commands.
#include <cstdint>
#include <string_view>

#include "domain/chat/chat_lines.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/commands/command.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Changes only `state`; on an error the caller discards what a failing step may have written.
// `result_for_receipt`: the caller reads the result only to write its chat receipt, so a new dice
// job's result names the job by its id alone (the receipt keeps no more of it).
DomainResult<Json> handle_chat_command(Json& state, const Json& participant, const protocol::Command& command,
                                       std::string_view operation_id, std::int64_t now, const ChatHook& hook,
                                       support::RandomSource& random, bool result_for_receipt = false);
// The same, of a command's type and the record it carries where they are held apart.
DomainResult<Json> handle_chat_command(Json& state, const Json& participant, protocol::CommandType type,
                                       const protocol::CommandPayload& record, std::string_view operation_id,
                                       std::int64_t now, const ChatHook& hook, support::RandomSource& random,
                                       bool result_for_receipt = false);

// The refusal of a type after "chat.", "dice." or "channel." that names no chat command.
DomainError unknown_chat_command_error();

}  // namespace vornakel::domain
