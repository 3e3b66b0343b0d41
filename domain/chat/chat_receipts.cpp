/*
 * Keeps the receipts of chat operations small, limited in number and short-lived. An operation id
 * carries its own time, and one threshold decides from it both whether the operation is still
 * accepted and whether its receipt may be erased, so an operation whose receipt has expired is
 * refused rather than taken for a new one. Results are cut down to a few known shapes before they
 * are stored. Where a ChatReceiptIndex is passed it replaces the walk over "operations", so it
 * must be up to date with the state.
 */
#include "domain/chat/chat_receipts.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "domain/projection/chat_selections.hpp"
#include "domain/session/operation_envelope.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/commands/session_command.hpp"
#include "support/saturating.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

// Fifteen minutes, in milliseconds like the times in operation ids.
constexpr std::int64_t receipt_window_ms = 900000;
constexpr std::int64_t max_clock_lead_ms = 120000;
// Counted over the whole state, not for each participant.
constexpr std::size_t live_receipt_quota = 1024;
constexpr std::size_t max_receipt_text_bytes = 128;
constexpr std::size_t max_receipt_ids = 128;

// A type missing here is handled as a generic operation: find_chat_receipt gives no digest for it,
// and its command does not make an entry stale.
constexpr std::array<std::string_view, 6> chat_types = {"chat.send",   "chat.edit",    "chat.delete",
                                                        "chat.reveal", "dice.request", "dice.reveal"};

DomainError bad_result() { return domain_error("INVALID_COMMAND", "チャット操作の結果が不正です。"); }

// Without a colon find() gives npos and the whole key comes back, so the caller tests for the
// colon first.
std::string_view participant_of(std::string_view key) { return key.substr(0, key.find(':')); }

// A text that is too long is left out, not shortened, and the receipt is still made.
void copy_short_text(const Json& from, Json& to, std::string_view key) {
  if (const std::string* text = string_member(from, key); text != nullptr && text->size() <= max_receipt_text_bytes)
    to[std::string(key)] = *text;
}

// `owned`: the result itself, where its maker gives it up: its message id, or its dice job when
// that is its id alone, is then taken rather than copied.
DomainResult<Json> condensed_result(const Json& result, Json* owned) {
  // The first shape that fits wins and the rest of the result is dropped: {"message_id": "m1",
  // "text": "hi"} is kept as {"message_id": "m1"}.
  if (const Json* id = support::json_member(result, "message_id")) {
    if (!is_receipt_id_text(*id)) return std::unexpected(bad_result());
    if (owned != nullptr) {
      // `owned` is the same object as `result`, so the id is checked above, before it is moved
      // away.
      Json& taken = *support::json_member(*owned, "message_id");
      return support::JsonObjectBuilder().add("message_id", std::move(taken)).take();
    }
    return support::JsonObjectBuilder().add("message_id", *id).take();
  }
  if (const Json* job = support::json_member(result, "dice_job")) {
    const Json& id = member_or_null(*job, "id");
    if (!is_receipt_id_text(id)) return std::unexpected(bad_result());
    // A job with more members than its id is not taken whole, as the receipt would then carry them
    // all.
    if (owned != nullptr && job->size() == 1)
      return support::JsonObjectBuilder().add("dice_job", std::move(*support::json_member(*owned, "dice_job"))).take();
    return support::JsonObjectBuilder().add("dice_job", support::JsonObjectBuilder().add("id", id).take()).take();
  }
  if (member_is_true(result, "expression_only")) return Json{{"expression_only", true}};
  if (const Json& value = member_or_null(result, "value"); value.is_number()) {
    Json condensed{{"value", value}};
    copy_short_text(result, condensed, "character_id");
    copy_short_text(result, condensed, "status_id");
    return condensed;
  }
  if (const Json& entry = member_or_null(result, "scene_entry"); entry.is_boolean()) {
    const Json& changed = member_or_null(result, "changed");
    if (!changed.is_boolean()) return std::unexpected(bad_result());
    Json condensed{{"changed", changed}, {"scene_entry", entry}};
    copy_short_text(result, condensed, "scene_id");
    // Only an empty list is kept: [] is stored as [], while ["p1"] leaves the receipt without the
    // member.
    if (const Json& moved = member_or_null(result, "participant_ids"); moved.is_array() && moved.empty())
      condensed["participant_ids"] = Json::array();
    return condensed;
  }
  if (const Json& ids = member_or_null(result, "message_ids"); ids.is_array()) {
    // A list of 128 ids passes and one of 129 is refused, since a shortened list would misstate
    // the result.
    if (ids.size() > max_receipt_ids) return std::unexpected(bad_result());
    // Called only for its check of the ids; the list itself is stored as it came.
    TRY(collect_receipt_id_texts(ids));
    return Json{{"message_ids", ids}};
  }
  // A result of any other shape is an error, so a chat command with a new kind of result needs a
  // branch above.
  return std::unexpected(bad_result());
}

DomainResult<Json> build_receipt(const Json& result, Json* owned, std::string_view operation_id,
                                 std::uint64_t revision, const Json& epoch) {
  // The epoch is checked before anything is taken from `owned`, and condensed_result also checks
  // before it moves, so a failure leaves the caller's result whole.
  const std::optional<std::uint64_t> epoch_count = support::json_u64(epoch);
  if (!epoch_count) return std::unexpected(bad_result());
  Json condensed = TRY(condensed_result(result, owned));
  return support::JsonObjectBuilder()
      .add("operation_id", std::string(operation_id))
      .add("operation_revision", revision)
      .add("result", std::move(condensed))
      .add("state_epoch", *epoch_count)
      .take();
}

}  // namespace

// The later of two times: now less the window, and the mark left by the last expiry. With now at
// 1000000 the window gives 100000, but a mark of 250000 wins. The mark keeps the threshold from
// falling back when the clock does; a missing one reads as the smallest number and never wins.
std::int64_t chat_receipt_threshold(const Json& state, std::int64_t now) {
  const std::int64_t marker = read_time(member_or_null(state, "chat_receipts_expired_through"))
                                  .value_or(std::numeric_limits<std::int64_t>::min());
  return std::max(support::sat_sub(now, receipt_window_ms), marker);
}

bool is_chat_operation_type(std::string_view type) {
  return std::find(chat_types.begin(), chat_types.end(), type) != chat_types.end();
}

std::string chat_command_digest(const protocol::SessionCommand& command) {
  return protocol::session_command_digest(command);
}

// Gives no value for an operation that is not chat, the command's digest for one that may go on,
// and an error for one that may not.
DomainResult<std::optional<std::string>> find_chat_receipt(const Json& state, const Json& envelope,
                                                           std::string_view operation_id, std::int64_t now,
                                                           const std::optional<std::string>& read_digest,
                                                           std::int64_t* threshold) {
  const std::string* type = string_member(envelope, "type");
  if (type == nullptr || !is_chat_operation_type(*type)) {
    // Ids beginning with "chat." are reserved for the chat types, so another command cannot use
    // one.
    if (operation_id.starts_with("chat."))
      return std::unexpected(domain_error("INVALID_COMMAND", "この操作IDはチャット用です。"));
    return std::optional<std::string>();
  }
  const std::int64_t cutoff = chat_receipt_threshold(state, now);
  // Handed out so that the caller can pass the same threshold to the functions ending in _at.
  if (threshold != nullptr) *threshold = cutoff;
  const std::optional<std::int64_t> stamp = parse_operation_id_timestamp(operation_id);
  // A time equal to the cutoff is already too old, just as expiry erases receipts at the threshold
  // itself.
  if (!stamp || *stamp <= cutoff)
    return std::unexpected(domain_error(
        "OPERATION_EXPIRED",
        "操作の確認期限が切れました。ページを再読み込みして最新のチャット履歴を確認してください。"));
  // An id dated far ahead would keep its receipt live, and counted in the quota, for just as much
  // longer. With now at 1000000, 1120000 is accepted and 1120001 is not.
  if (*stamp > support::sat_add(now, max_clock_lead_ms))
    return std::unexpected(domain_error("INVALID_COMMAND", "端末の時刻を確認してから操作してください。"));
  // A digest already at hand saves reading the command again, but only after the time checks,
  // which it does not replace.
  if (read_digest && envelope.is_object()) return read_digest;
  auto typed = protocol::read_session_command_json(envelope);
  if (!envelope.is_object() || !typed)
    return std::unexpected(domain_error("INVALID_COMMAND", "チャット操作の形式が不正です。"));
  return std::optional<std::string>(chat_command_digest(*typed));
}

bool is_stale_chat_entry(std::string_view key, const Json& entry, std::int64_t threshold) {
  const ReceiptAging aging = receipt_aging(key, entry);
  return aging.kind == ReceiptAging::Kind::always ||
         (aging.kind == ReceiptAging::Kind::at_time && aging.time <= threshold);
}

DomainResult<void> check_chat_receipt_quota(const Json& state, std::int64_t now, const ChatReceiptIndex* index) {
  return check_chat_receipt_quota_at(state, chat_receipt_threshold(state, now), index);
}

DomainResult<void> check_chat_receipt_quota_at(const Json& state, std::int64_t threshold,
                                               const ChatReceiptIndex* index) {
  std::size_t live = 0;
  if (index != nullptr) {
    live = index->live(threshold);
  } else {
    const Json& operations = member_or_null(state, "operations");
    if (!operations.is_object()) return {};
    for (const auto& [key, entry] : operations.items())
      if (support::json_member(entry, "chat_digest") && !is_stale_chat_entry(key, entry, threshold)) ++live;
  }
  // With 1024 live receipts the next operation is refused. Stale ones do not count, even while
  // they are still stored.
  if (live >= live_receipt_quota)
    return std::unexpected(
        domain_error("QUOTA_EXCEEDED", "チャット操作が集中しています。少し待ってから操作してください。"));
  return {};
}

bool chat_receipts_expire(const Json& state, std::int64_t now, const ChatReceiptIndex* index) {
  return chat_receipts_expire_at(state, chat_receipt_threshold(state, now), index);
}

bool chat_receipts_expire_at(const Json& state, std::int64_t threshold, const ChatReceiptIndex* index) {
  if (index != nullptr) return index->any_stale(threshold);
  const Json& operations = member_or_null(state, "operations");
  if (!operations.is_object()) return false;
  const auto& entries = operations.items();
  return std::any_of(entries.begin(), entries.end(),
                     [&](const auto& item) { return is_stale_chat_entry(item.key(), item.value(), threshold); });
}

// The result tells whether the state was changed; without a stale entry nothing is written, not
// even the mark.
bool expire_chat_receipts(Json& state, std::int64_t now, const ChatReceiptIndex* index) {
  const std::int64_t threshold = chat_receipt_threshold(state, now);
  if (!chat_receipts_expire_at(state, threshold, index)) return false;
  expire_chat_receipts_at(state, threshold, index);
  return true;
}

// To be called once chat_receipts_expire_at has answered true: that answer means there are entries
// to walk, and "operations" is used here without another check.
void expire_chat_receipts_at(Json& state, std::int64_t threshold, const ChatReceiptIndex* index) {
  Json* operations = support::json_member(state, "operations");

  // A participant without a counter is counted from its entries; fix the count before entries go,
  // so that its operation revisions keep rising.
  if (Json* counters = object_member_for_write(state, "participant_operation_revisions")) {
    // If "p1" has three entries and no counter, it gets 3. Counted only after two of them had been
    // erased, it would start again from 1.
    std::map<std::string, std::uint64_t, std::less<>> walked;
    if (index == nullptr)
      for (const auto& [key, entry] : operations->items())
        if (key.find(':') != std::string::npos) ++walked[std::string(participant_of(key))];
    for (const auto& [participant, count] : index != nullptr ? index->keys_by_participant() : walked)
      if (member_or_null(*counters, participant).is_null()) {
        entry_for_write(state, "participant_operation_revisions", participant);
        (*counters)[participant] = count;
      }
  }
  // The keys are gathered first because erasing an entry during the walk would upset the
  // iteration.
  std::vector<std::string> stale;
  if (index != nullptr) {
    stale = index->stale(threshold);
  } else {
    for (const auto& [key, entry] : operations->items())
      if (is_stale_chat_entry(key, entry, threshold)) stale.push_back(key);
  }
  // The index is only read here and goes on listing the erased keys until its holder refreshes
  // them.
  for (const std::string& key : stale) entry_for_write(state, "operations", key)->erase(key);
  // From now on chat_receipt_threshold cannot fall below this time, so an id whose receipt was
  // just erased stays refused. A negative threshold, as with now at 600000, leaves the mark alone.
  if (threshold >= 0) member_for_write(state, "chat_receipts_expired_through") = threshold;
}

// Members the acknowledgement lacks are read as null, which the checks on the revision, the result
// and the epoch turn into an error.
DomainResult<Json> build_chat_receipt(const Json& ack, std::string_view operation_id) {
  const std::optional<std::uint64_t> revision = support::json_u64(member_or_null(ack, "operation_revision"));
  if (!revision) return std::unexpected(bad_result());
  return build_chat_receipt(member_or_null(ack, "result"), operation_id, *revision, member_or_null(ack, "state_epoch"));
}

DomainResult<Json> build_chat_receipt(const Json& result, std::string_view operation_id, std::uint64_t revision,
                                      const Json& epoch) {
  return build_receipt(result, nullptr, operation_id, revision, epoch);
}

// The result is given up: on success its message id or dice job may have been moved into the
// receipt, so the caller must not read it afterwards.
DomainResult<Json> build_chat_receipt(Json&& result, std::string_view operation_id, std::uint64_t revision,
                                      const Json& epoch) {
  return build_receipt(result, &result, operation_id, revision, epoch);
}

}  // namespace vornakel::domain
