#pragma once
// Applying an admitted operation on a working copy of the state, and routing its command to the
// handler of its type (the handler shape is in command_context.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/commands/command.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

class ChatReceiptIndex;

struct FreshOperation {
  std::string receipt_key;                 // participant id + ":" + operation id
  std::optional<std::string> chat_digest;  // chat operations only
  std::string operation_id;
  std::string type;
  // Of a chat operation: the receipts' cut-off on the state admitted (chat_receipt_threshold),
  // which nothing writes before the receipts are expired.
  std::int64_t receipt_threshold = 0;
};

// The scrubbed envelope as its caller holds it: `value`, and where the caller owns it (the same
// object), `owned`, which the receipt of a command that is not chat takes (moved) once the
// command succeeded; else the receipt keeps a copy of `value`.
struct ScrubbedEnvelope {
  const Json& value;
  Json* owned = nullptr;
};

// The command is the envelope's, as admission read it (once; see judged_admitted_command). On success
// the state has been replaced by the working copy and the ack (for a chat operation the chat
// acknowledgement) is given; on refusal the state is untouched and a caller's own envelope is
// left as it was. `server_work_allowed`, when given, brings the local area reconciliation where
// server work is not allowed; `receipts`, when given, is the state's chat receipt index, up to
// date with it, which the receipt expiry reads. `participant`: the sender's record as found, a
// copy or the record where it stands in `state` under its id, which is copied where the command
// may write it. `fresh` is taken: the receipt keeps its key and chat digest.
DomainResult<Json> apply_read_operation(Json& state, const Json& participant, ScrubbedEnvelope envelope,
                                        FreshOperation&& fresh, const AdmittedCommand& command, std::int64_t now,
                                        std::optional<bool> server_work_allowed, support::RandomSource& random,
                                        const ChatReceiptIndex* receipts);

// Runs the command by the handler its type is bound to (the command table); a type the protocol
// does not know goes to the owner of its prefix (items, world editing, leases, chat and dice),
// which gives its own refusal, or is an unknown command.
DomainResult<Json> route_session_command(const CommandContext& context, const AdmittedCommand& command);

// The chat, dice and channel commands, through the chat handler with the sender's chat event
// automations; a payload that did not read through its record (or a type the protocol does not
// know) is refused here.
DomainResult<Json> run_chat_command(const CommandContext& context, const AdmittedCommand& command);
VORNAKEL_COMMAND_HANDLER(chat_send, run_chat_command)
VORNAKEL_COMMAND_HANDLER(dice_request, run_chat_command)
VORNAKEL_COMMAND_HANDLER(chat_edit, run_chat_command)
VORNAKEL_COMMAND_HANDLER(chat_delete, run_chat_command)
VORNAKEL_COMMAND_HANDLER(chat_reveal, run_chat_command)
VORNAKEL_COMMAND_HANDLER(dice_reveal, run_chat_command)
VORNAKEL_COMMAND_HANDLER(channel_create, run_chat_command)
VORNAKEL_COMMAND_HANDLER(channel_update, run_chat_command)

bool is_peer_host_mode(const Json& state);
// A participant or voice operation, which a peer-hosted session leaves to the server (settings
// count only when they change the voice mode).
bool admin_operation_kind(const AdmittedCommand& command);
// The same, and the avatar choice.
bool operation_type_is_admin(const AdmittedCommand& command);

}  // namespace vornakel::domain
