#pragma once
// What the operation path needs of chat and dice: the receipts of chat operations (recognised by
// digest, kept for 15 minutes, under a quota), the chat command entry and the dice job clean-up
// of a pause.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

bool is_chat_operation_type(std::string_view type);

// nullopt: no chat operation; else the chat digest of the envelope's typed form.
DomainResult<std::optional<std::string>> find_chat_receipt(const Json& state, const Json& envelope,
                                                           std::string_view operation_id, std::int64_t now);
DomainResult<void> check_chat_receipt_quota(const Json& state, std::int64_t now);
void expire_chat_receipts(Json& state, std::int64_t now);
DomainResult<Json> build_chat_receipt(const Json& ack, std::string_view operation_id);
DomainResult<Json> handle_chat_command(Json& state, const Json& participant, std::string_view type,
                                       const Json& payload, std::string_view operation_id, std::int64_t now);
// Pending dice jobs become "cancelled" at now.
void cancel_pending_dice_jobs(Json& state, std::int64_t now);

}  // namespace vornakel::domain
