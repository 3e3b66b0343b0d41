#include "domain/admission/admission.hpp"

#include <array>
#include <optional>

#include "domain/admission/operation_asset_use.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/session/operation_envelope.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t max_operation_id_bytes = 160;

constexpr std::array<std::string_view, 5> always_allowed = {"motion.stop", "preferences.update", "participant.leave",
                                                            "participant.block", "character.release"};
constexpr std::array<std::string_view, 5> moderation = {"participant.ban", "member.set_role", "participant.kick",
                                                        "participant.ready", "participant.update"};
constexpr std::array<std::string_view, 5> paused_prefixes = {"edit.", "chat.", "lease.", "channel.", "voice."};
constexpr std::array<std::string_view, 5> paused_types = {"avatar.set", "session.settings", "character.possess",
                                                          "character.avatar.stow", "character.avatar.place"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view type) {
  for (std::string_view entry : list)
    if (entry == type) return true;
  return false;
}

// Whether a stored non-chat receipt records exactly this (scrubbed) envelope.
bool receipt_matches_command(const Json& receipt, const Json& scrubbed_envelope) {
  if (const std::string* digest = string_member(receipt, "command_digest")) {
    auto ours = operation_command_digest(scrubbed_envelope);
    return ours && *ours == *digest;
  }
  return support::json_equal(scrub_operation_payload(member_or_null(receipt, "command")), scrubbed_envelope);
}

Json retry_answer(const Json& receipt) {
  Json ack = member_or_null(receipt, "ack");
  scrub_operation_result(ack);
  return ack;
}

}  // namespace

DomainError admission_error(AdmissionCase which) {
  switch (which) {
    case AdmissionCase::missing_operation_id: return domain_error("INVALID_COMMAND", "operation_idが必要です");
    case AdmissionCase::operation_id_too_long: return domain_error("INVALID_COMMAND", "操作IDが長すぎます");
    case AdmissionCase::stale_epoch: return domain_error("STALE_EPOCH", "復元後の状態を読み直してください");
    case AdmissionCase::operation_mismatch:
      return domain_error("OPERATION_MISMATCH", "同じ操作IDで内容を変更できません");
    case AdmissionCase::session_archived:
      return domain_error("session_archived", "この試遊は終了しています。下書きから試遊を開き直してください。");
    case AdmissionCase::session_paused:
      return domain_error("SESSION_PAUSED", "入室準備が完了していません。セッションに入り直してください。");
    case AdmissionCase::revision_conflict: return domain_error("REVISION_CONFLICT", "対象が別の操作で変更されています");
    case AdmissionCase::counter_exhausted: return domain_error("LIMIT_EXCEEDED", "操作カウンタの上限です");
  }
  return domain_error("INVALID_COMMAND", "operation_idが必要です");
}

DomainResult<ReplayCheck> check_operation_replay(const Json& state, const Json& participant,
                                                 const Json& scrubbed_envelope, std::int64_t now,
                                                 const std::optional<std::string>& read_chat_digest) {
  const std::string& operation_id = *TRY(require_string_field(scrubbed_envelope, "operation_id"));
  if (operation_id.size() > max_operation_id_bytes)
    return std::unexpected(admission_error(AdmissionCase::operation_id_too_long));
  const std::string& participant_id = *TRY(require_string_field(participant, "id"));
  std::string receipt_key;
  receipt_key.reserve(participant_id.size() + 1 + operation_id.size());
  receipt_key.append(participant_id).append(1, ':').append(operation_id);
  const Json& operations = member_or_null(state, "operations");
  const Json* receipt = support::json_member(operations, receipt_key);
  if (receipt != nullptr && !receipt->is_object()) receipt = nullptr;

  // An exact retry of an applied operation gets its stored ack even when the epoch has moved on
  // since (an automatic pause raises it): the operation did happen, and refusing it as stale would
  // make the client think it had not.
  if (receipt != nullptr && !support::json_member(*receipt, "chat_digest") &&
      receipt_matches_command(*receipt, scrubbed_envelope))
    return ReplayCheck(ReplayAnswer{retry_answer(*receipt)});

  if (!support::json_equal(member_or_null(scrubbed_envelope, "expected_epoch"), member_or_null(state, "state_epoch")))
    return std::unexpected(admission_error(AdmissionCase::stale_epoch));
  std::int64_t threshold = 0;
  std::optional<std::string> chat_digest =
      TRY(find_chat_receipt(state, scrubbed_envelope, operation_id, now, read_chat_digest, &threshold));
  if (receipt != nullptr) {
    bool same = false;
    if (chat_digest) {
      const std::string* stored = string_member(*receipt, "chat_digest");
      same = stored != nullptr && *stored == *chat_digest;
    } else {
      same = receipt_matches_command(*receipt, scrubbed_envelope);
    }
    if (!same) return std::unexpected(admission_error(AdmissionCase::operation_mismatch));
    return ReplayCheck(ReplayAnswer{retry_answer(*receipt)});
  }
  return ReplayCheck(FreshOperation{std::move(receipt_key), std::move(chat_digest), operation_id, {}, threshold});
}

DomainResult<void> operation_allowed_in_status(const Json& status, std::string_view type) {
  const std::string* text = support::json_string(status);
  if (text != nullptr && *text == "open") return {};
  if (listed(always_allowed, type)) return {};
  if (text != nullptr && *text == "archived") return std::unexpected(admission_error(AdmissionCase::session_archived));
  if (listed(moderation, type)) return {};
  if (text != nullptr && *text == "paused") {
    if (listed(paused_types, type)) return {};
    for (std::string_view prefix : paused_prefixes)
      if (type.starts_with(prefix)) return {};
  }
  return std::unexpected(admission_error(AdmissionCase::session_paused));
}

DomainResult<void> check_operation_preconditions(const Json& state,
                                                 const std::vector<protocol::Precondition>* preconditions) {
  if (preconditions == nullptr) return {};
  const Json& revisions = member_or_null(state, "entity_revisions");
  for (const protocol::Precondition& precondition : *preconditions) {
    if (precondition.array_form) return std::unexpected(missing_text_error("entity_type"));
    TRY(require_text(&precondition.entity_type, "entity_type"));
    TRY(require_text(&precondition.entity_id, "entity_id"));
    const std::uint64_t current =
        read_counter(member_or_null(revisions, precondition.entity_type + ":" + precondition.entity_id));
    if (precondition.revision != current) return std::unexpected(admission_error(AdmissionCase::revision_conflict));
  }
  return {};
}

namespace {

// An envelope no caller read (a direct call, a repeat answered from its receipt): its
// preconditions are judged as they came, a list of anything other than an array being none and
// a revision that is no counter never matching.
DomainResult<void> check_unread_preconditions(const Json& state, const Json& envelope) {
  const Json& preconditions = member_or_null(envelope, "preconditions");
  if (!preconditions.is_array()) return {};
  const Json& revisions = member_or_null(state, "entity_revisions");
  for (const Json& precondition : preconditions) {
    const std::string* entity_type = TRY(require_string_field(precondition, "entity_type"));
    const std::string* entity_id = TRY(require_string_field(precondition, "entity_id"));
    const std::uint64_t current = read_counter(member_or_null(revisions, *entity_type + ":" + *entity_id));
    const std::optional<std::uint64_t> expected = support::json_u64(member_or_null(precondition, "revision"));
    if (!expected || *expected != current) return std::unexpected(admission_error(AdmissionCase::revision_conflict));
  }
  return {};
}

// `scrubbed`: the envelope as scrub_operation_payload left it, which the receipt of a command
// that is not chat keeps once it succeeded (taking `owned`, the same value, when given); `read`,
// when given, the command its caller read from it. `member`: the member's record the caller
// found on this state as it stands (see ReadOperation::member).
DomainResult<Json> admit(Json& state, std::string_view identity_id, const Json& scrubbed, Json* owned,
                         const AdmittedCommand* read, std::int64_t now, std::optional<bool> server_work_allowed,
                         support::RandomSource& random, const ChatReceiptIndex* receipts = nullptr,
                         const Json* member = nullptr) {
  // The record as found, copied: the steps below write the state, and the command reads it as it
  // was.
  std::optional<Json> found;
  if (member == nullptr) member = &found.emplace(*TRY(find_member_participant(state, identity_id)));
  const Json& participant = *member;
  // A chat operation's envelope is scrubbed of top-level keys its typed form doesn't hold, so the
  // digest of the caller's reading is the scrubbed envelope's.
  ReplayCheck replay =
      TRY(check_operation_replay(state, participant, scrubbed, now, read != nullptr ? read->chat_digest : std::nullopt));
  if (auto* answer = std::get_if<ReplayAnswer>(&replay)) return std::move(answer->ack);
  FreshOperation fresh = std::get<FreshOperation>(std::move(replay));
  // The caller's reading holds the type as sent where that is a text, else none; either way a
  // type that is no text is refused here.
  if (read == nullptr)
    fresh.type = *TRY(require_string_field(scrubbed, "type"));
  else if (read->type.empty())
    return std::unexpected(missing_text_error("type"));
  else
    fresh.type = std::string(read->type);
  TRY(operation_allowed_in_status(member_or_null(state, "status"), fresh.type));
  // The command is read once, here or by the caller that handed its reading on; every check and
  // handler gets it in this form.
  std::optional<AdmittedCommand> own;
  if (read == nullptr) own.emplace(read_admitted_command(fresh.type, member_or_null(scrubbed, "payload")));
  const AdmittedCommand& command = own ? *own : *read;
  TRY(check_motion_asset_reference(state, command));
  TRY(check_operation_asset_use(state, identity_id, command));
  // The caller's reading of the envelope holds its preconditions, which the scrub leaves as sent.
  if (read != nullptr)
    TRY(check_operation_preconditions(state, read->preconditions));
  else
    TRY(check_unread_preconditions(state, scrubbed));
  if (fresh.chat_digest) TRY(check_chat_receipt_quota_at(state, fresh.receipt_threshold, receipts));
  if (server_work_allowed)
    return apply_read_operation(state, participant, {scrubbed, owned}, std::move(fresh), command, now,
                                *server_work_allowed, random, receipts);
  return apply_read_operation(state, participant, {scrubbed, owned}, std::move(fresh), command, now, std::nullopt,
                              random, nullptr);
}

}  // namespace

DomainResult<Json> admit_session_operation(Json& state, std::string_view identity_id, const Json& envelope,
                                           std::int64_t now, support::RandomSource& random) {
  Json scrubbed = scrub_operation_payload(envelope);
  return admit(state, identity_id, scrubbed, &scrubbed, nullptr, now, std::nullopt, random);
}

DomainResult<Json> admit_session_operation_with_areas(Json& state, std::string_view identity_id,
                                                      const Json& envelope, std::int64_t now,
                                                      bool server_work_allowed, support::RandomSource& random) {
  Json scrubbed = scrub_operation_payload(envelope);
  return admit(state, identity_id, scrubbed, &scrubbed, nullptr, now, server_work_allowed, random);
}

DomainResult<Json> admit_read_session_operation(Json& state, std::string_view identity_id,
                                                const ReadOperation& operation, std::int64_t now,
                                                bool server_work_allowed, support::RandomSource& random) {
  return admit(state, identity_id, operation.scrubbed, operation.owned_scrubbed, &operation.command, now,
               server_work_allowed, random, operation.receipts, operation.member);
}

}  // namespace vornakel::domain
