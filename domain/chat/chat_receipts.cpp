#include "domain/chat/chat_receipts.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "domain/session/dice_job_status.hpp"
#include "domain/session/operation_envelope.hpp"
#include "domain/session/state_access.hpp"
#include "protocol/commands/session_command.hpp"
#include "support/canonical_json.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

constexpr std::int64_t receipt_lifetime_ms = 900000;
constexpr std::int64_t max_clock_lead_ms = 120000;
constexpr std::size_t live_receipt_quota = 1024;

constexpr std::array<std::string_view, 8> chat_types = {"chat.send",    "chat.edit",   "chat.delete",
                                                        "chat.reveal",  "dice.request", "dice.reveal",
                                                        "channel.create", "channel.update"};

// The time of a chat receipt is the client time of its operation id (the receipt key's part after
// the participant id and ":").
std::optional<std::int64_t> receipt_time(std::string_view receipt_key) {
  const std::size_t colon = receipt_key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return parse_operation_id_timestamp(receipt_key.substr(colon + 1));
}

}  // namespace

bool is_chat_operation_type(std::string_view type) {
  for (std::string_view t : chat_types)
    if (t == type) return true;
  return false;
}

DomainResult<std::optional<std::string>> find_chat_receipt(const Json& state, const Json& envelope,
                                                           std::string_view operation_id, std::int64_t now) {
  const std::string* type = string_member(envelope, "type");
  if (type == nullptr || !is_chat_operation_type(*type)) {
    if (operation_id.starts_with("chat."))
      return std::unexpected(domain_error("INVALID_COMMAND", "この操作IDはチャット用です。"));
    return std::optional<std::string>();
  }
  const std::optional<std::int64_t> stamp = parse_operation_id_timestamp(operation_id);
  const std::int64_t expired_through = read_time(member_or_null(state, "chat_receipts_expired_through"))
                                           .value_or(std::numeric_limits<std::int64_t>::min());
  if (!stamp || *stamp <= support::sat_sub(now, receipt_lifetime_ms) || *stamp <= expired_through)
    return std::unexpected(domain_error(
        "OPERATION_EXPIRED",
        "操作の確認期限が切れました。ページを再読み込みして最新のチャット履歴を確認してください。"));
  if (*stamp > support::sat_add(now, max_clock_lead_ms))
    return std::unexpected(domain_error("INVALID_COMMAND", "端末の時刻を確認してから操作してください。"));
  // Read into the typed form and written back, so equal chat operations share one digest even when
  // the client's JSON differed in keys the typed form drops.
  auto typed = protocol::deserialize_operation_envelope(envelope);
  if (!typed) return std::unexpected(domain_error("INVALID_COMMAND", "チャット操作の形式が不正です。"));
  return std::optional<std::string>(support::canonical_json_digest(protocol::serialize_session_command_to_value(*typed)));
}

DomainResult<void> check_chat_receipt_quota(const Json& state, std::int64_t now) {
  const Json& operations = member_or_null(state, "operations");
  if (!operations.is_object()) return {};
  std::size_t live = 0;
  for (const auto& [key, receipt] : operations.items()) {
    if (!support::json_member(receipt, "chat_digest")) continue;
    const std::optional<std::int64_t> at = receipt_time(key);
    if (at && *at > support::sat_sub(now, receipt_lifetime_ms)) ++live;
  }
  if (live >= live_receipt_quota)
    return std::unexpected(
        domain_error("QUOTA_EXCEEDED", "チャット操作が集中しています。少し待ってから操作してください。"));
  return {};
}

void expire_chat_receipts(Json& state, std::int64_t now) {
  Json* operations = support::json_member(state, "operations");
  if (operations == nullptr || !operations->is_object()) return;
  const std::int64_t cutoff = support::sat_sub(now, receipt_lifetime_ms);
  Json* counters = nullptr;
  for (auto it = operations->begin(); it != operations->end();) {
    const std::optional<std::int64_t> at = receipt_time(it.key());
    if (!support::json_member(*it, "chat_digest") || !at || *at >= cutoff) {
      ++it;
      continue;
    }
    // Counters never go back: a participant counted from its receipts keeps the count it had.
    const std::string participant_id = it.key().substr(0, it.key().find(':'));
    if (counters == nullptr) counters = object_member_for_write(state, "participant_operation_revisions");
    if (counters != nullptr && !support::json_u64_member(*counters, participant_id)) {
      std::uint64_t count = 0;
      for (const auto& [key, value] : operations->items())
        if (key.size() > participant_id.size() && key.starts_with(participant_id) && key[participant_id.size()] == ':')
          ++count;
      (*counters)[participant_id] = count;
    }
    it = operations->erase(it);
  }
  const std::int64_t previous = read_time(member_or_null(state, "chat_receipts_expired_through"))
                                    .value_or(std::numeric_limits<std::int64_t>::min());
  state["chat_receipts_expired_through"] = std::max(previous, cutoff);
}

DomainResult<Json> build_chat_receipt(const Json& ack, std::string_view operation_id) {
  (void)operation_id;
  // No chat command runs here yet, so there is no chat result to reduce.
  (void)ack;
  return std::unexpected(domain_error_with_code("invalid_command", "チャット操作の結果が不正です。"));
}

DomainResult<Json> handle_chat_command(Json& state, const Json& participant, std::string_view type,
                                       const Json& payload, std::string_view operation_id, std::int64_t now) {
  (void)state, (void)participant, (void)payload, (void)operation_id, (void)now;
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(type)));
}

void cancel_pending_dice_jobs(Json& state, std::int64_t now) {
  Json* jobs = support::json_member(state, "dice_jobs");
  if (jobs == nullptr || !jobs->is_object()) return;
  for (auto& [id, job] : jobs->items()) {
    if (read_dice_job_status(job).kind != DiceJobStatusKind::pending) continue;
    job["status"] = "cancelled";
    job["finished_at"] = now;
  }
}

}  // namespace vornakel::domain
