#pragma once
// Admission: the gate every operation of a running session passes before it may change the
// state. Membership, replay receipt and epoch, session status, motion and asset references,
// preconditions and the chat quota are checked in this order; a retry is answered from its
// receipt; everything else is applied.
//
// The browser host (and the local preview) call, with exclusive use of the state:
//   admit_read_session_operation(state, identity, {scrubbed envelope, command}, now, server_work_allowed, random)
// and send back the ack it gives, or the refusal's {code, message}.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "domain/admission/operation_application.hpp"
#include "protocol/commands/precondition.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

enum class AdmissionCase {
  missing_operation_id = 0,
  operation_id_too_long = 1,
  stale_epoch = 2,
  operation_mismatch = 3,
  session_archived = 4,
  session_paused = 5,
  revision_conflict = 6,
  counter_exhausted = 7,
};
DomainError admission_error(AdmissionCase which);

struct ReplayAnswer {
  Json ack;  // the stored ack after the result scrub
};
using ReplayCheck = std::variant<ReplayAnswer, FreshOperation>;

// `read_chat_digest`: the chat digest of the envelope's typed form where its caller has it.
DomainResult<ReplayCheck> check_operation_replay(const Json& state, const Json& participant,
                                                 const Json& scrubbed_envelope, std::int64_t now,
                                                 const std::optional<std::string>& read_chat_digest);
DomainResult<void> operation_allowed_in_status(const Json& status, std::string_view type);
// The envelope's preconditions as its reader took them (null: no list). Each entry needs its
// texts by name (an entry given in the array form has none); a stale one is a conflict.
DomainResult<void> check_operation_preconditions(const Json& state,
                                                 const std::vector<protocol::Precondition>* preconditions);

// An envelope no caller read (a repeat answered from its receipt, a direct call): admission
// scrubs it and reads its command itself.
DomainResult<Json> admit_session_operation(Json& state, std::string_view identity_id, const Json& envelope,
                                           std::int64_t now,
                                           support::RandomSource& random = support::OsRandomSource::instance());
// The same where the browser areas decide what may run here (`server_work_allowed`).
DomainResult<Json> admit_session_operation_with_areas(Json& state, std::string_view identity_id,
                                                      const Json& envelope, std::int64_t now,
                                                      bool server_work_allowed, support::RandomSource& random);

// An operation its caller has read (the host): the envelope as scrub_operation_payload left it,
// which the replay digests read and the receipt of a command that is not chat keeps, and the
// command read from that scrubbed form (judged_admitted_command), which serves every check and
// handler; and, where the caller keeps one, the state's chat receipt index, up to date with it,
// which the chat quota and the receipt expiry read in place of the receipts.
struct ReadOperation {
  const Json& scrubbed;
  const AdmittedCommand& command;
  const ChatReceiptIndex* receipts = nullptr;
  // The record find_member_participant gives for the identity on this state as it stands, when
  // the caller found it: a copy, or the record itself where it stands under its id, which
  // admission copies for a command that may write it (apply_read_operation).
  const Json* member = nullptr;
  // `scrubbed` as the caller's own copy, which the receipt takes (moved: the caller reads it no
  // more once admission answered, unless admission refused); null where `scrubbed` is the
  // envelope as sent (the scrub left it as it was), of which the receipt keeps a copy.
  Json* owned_scrubbed = nullptr;
};
DomainResult<Json> admit_read_session_operation(Json& state, std::string_view identity_id,
                                                const ReadOperation& operation, std::int64_t now,
                                                bool server_work_allowed, support::RandomSource& random);

}  // namespace vornakel::domain
