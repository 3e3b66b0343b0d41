#pragma once
// Receipts of chat operations: a retry with the same operation id and content gets the stored
// receipt, another content is refused. Receipts live for 15 minutes of the client's clock (the
// time inside the operation id), under a quota of 1024 live receipts per session.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_receipt_index.hpp"
#include "domain/chat/dice_jobs.hpp"  // cancel_pending_dice_jobs, for the pause
#include "domain/session/domain_error.hpp"
#include "protocol/commands/session_command.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// chat.send, chat.edit, chat.delete, chat.reveal, dice.request, dice.reveal; channel commands get
// the generic receipt.
bool is_chat_operation_type(std::string_view type);

// The digest a chat receipt keeps: of the command as the protocol reads it, so keys the typed
// form drops and key order leave no trace.
std::string chat_command_digest(const protocol::SessionCommand& command);
// The chat digest of an envelope's typed form; nullopt for an operation that is not a chat
// operation (whose id must then not begin with "chat."). `read_digest` is the digest of the
// envelope's typed form where its caller has read it whole already; else it is read here.
// `threshold`, when given, is set to chat_receipt_threshold(state, now) for a chat operation.
DomainResult<std::optional<std::string>> find_chat_receipt(const Json& state, const Json& envelope,
                                                           std::string_view operation_id, std::int64_t now,
                                                           const std::optional<std::string>& read_digest = std::nullopt,
                                                           std::int64_t* threshold = nullptr);
// The window's start at `now`, never before the last pass that dropped receipts: a chat receipt
// whose operation id's time is at or before it is stale. The `_at` forms below take it as worked
// out on the state as it stands, for a caller that reads it more than once.
std::int64_t chat_receipt_threshold(const Json& state, std::int64_t now);
// Each of the next three reads `index`, when given, in place of the state's "operations": it must
// then be up to date with the state (the host keeps one beside its state).
DomainResult<void> check_chat_receipt_quota(const Json& state, std::int64_t now,
                                            const ChatReceiptIndex* index = nullptr);
DomainResult<void> check_chat_receipt_quota_at(const Json& state, std::int64_t threshold,
                                               const ChatReceiptIndex* index = nullptr);
// Drops the receipts at or before the window's threshold; whether anything was dropped. What it
// drops leaves `index` behind the state until those entries are read again.
bool expire_chat_receipts(Json& state, std::int64_t now, const ChatReceiptIndex* index = nullptr);
// The same where chat_receipts_expire_at(state, threshold, index) was just found true.
void expire_chat_receipts_at(Json& state, std::int64_t threshold, const ChatReceiptIndex* index = nullptr);
// Whether expire_chat_receipts would drop anything (it writes nothing when not).
bool chat_receipts_expire(const Json& state, std::int64_t now, const ChatReceiptIndex* index = nullptr);
bool chat_receipts_expire_at(const Json& state, std::int64_t threshold, const ChatReceiptIndex* index = nullptr);
bool is_stale_chat_entry(std::string_view key, const Json& entry, std::int64_t threshold);
// {"operation_id", "operation_revision", "state_epoch", "result"} with the result condensed.
DomainResult<Json> build_chat_receipt(const Json& ack, std::string_view operation_id);
// The same of an ack's members as its maker holds them, before any ack is built of them.
DomainResult<Json> build_chat_receipt(const Json& result, std::string_view operation_id, std::uint64_t revision,
                                      const Json& epoch);
// The same of a result its maker gives up (what it keeps is taken from it).
DomainResult<Json> build_chat_receipt(Json&& result, std::string_view operation_id, std::uint64_t revision,
                                      const Json& epoch);

}  // namespace vornakel::domain
