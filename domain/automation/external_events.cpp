/*
 * Takes in area events sent from outside the session, runs the automations they trigger and stores
 * a receipt, so that a repeated event gets its first answer back without a second run. Checks come
 * first, then the receipt lookup, and only then the run, the revision bump and the new receipt.
 * The receipts live in the state under "external_events", keyed by event id. A separate routine
 * carries out one automation step that a chat message led to.
 */
#include "domain/automation/external_events.hpp"

#include "domain/characters/session_upkeep.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/scenes/activation.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// Counted in bytes, not characters: in UTF-8 a kana takes three, so 53 of them fit.
constexpr std::size_t max_event_id_bytes = 160;
constexpr std::size_t max_event_receipts = 4096;

}  // namespace

DomainResult<Json> admit_external_event(Json& state, std::string_view identity_id, const Json& event,
                                        const AutomationRunContext& context, support::RandomSource& random) {
  const std::string event_id = *TRY(require_string_field(event, "id"));
  if (event_id.size() > max_event_id_bytes)
    return std::unexpected(domain_error("INVALID_EVENT", "イベントIDが長すぎます"));
  // Checked before the receipts are looked up, so an event from an earlier epoch is refused even
  // if its receipt is still stored.
  if (!support::json_equal(member_or_null(event, "expected_epoch"), member_or_null(state, "state_epoch")))
    return std::unexpected(domain_error_with_code("stale_epoch", "古いイベントです"));
  if (!member_equals_text(event, "type", "area.entered") && !member_equals_text(event, "type", "area.exited"))
    return std::unexpected(domain_error("INVALID_EVENT", "サーバー空間イベントではありません"));
  if (!member_equals_text(state, "status", "open"))
    return std::unexpected(domain_error("FORBIDDEN", "入室準備が完了するまで操作できません"));
  const Json participant = *TRY(find_member_participant(state, identity_id));

  // A repeat must match the stored event in full and come from the same identity; it then gets the
  // stored ack, with the old revision and no new run. The same id with other content or another
  // sender is refused.
  if (const Json* stored = support::json_member(member_or_null(state, "external_events"), event_id)) {
    const std::string* identity = string_member(*stored, "identity");
    if (support::json_equal(member_or_null(*stored, "event"), event) && identity != nullptr && *identity == identity_id)
      return member_or_null(*stored, "ack");
    return std::unexpected(domain_error("OPERATION_MISMATCH", "イベントIDが再利用されています"));
  }

  // Automations never write the document or the receipts.
  StateRollback rollback(state, true, true);
  TRY(dispatch_automation_event(state, participant, event, context));
  reset_changed_motion_targets(rollback, state, random);
  // Bumped once per admitted event, after its run. The number goes into the ack and later serves
  // as the receipt's age.
  const std::uint64_t revision = bump_state_counter(state, "state_revision");
  Json ack{{"event_id", event_id}, {"state_revision", revision}};
  const Json epoch = member_or_null(state, "state_epoch");
  // Receipts of other epochs can go, because the epoch check above already refuses their events.
  erase_entries_for_write(state, "external_events", [&](const Json& receipt) {
    return !support::json_equal(member_or_null(member_or_null(receipt, "event"), "expected_epoch"), epoch);
  });
  object_entry_for_write(state, "external_events", event_id) =
      Json{{"ack", ack}, {"event", event}, {"identity", identity_id}};
  Json& receipts = state["external_events"];
  // Evicts the receipt with the lowest ack revision until the limit holds: at 4097 entries, one
  // goes. On equal revisions the first in key order is taken.
  while (receipts.size() > max_event_receipts) {
    auto oldest = receipts.begin();
    std::uint64_t oldest_revision = read_counter(member_or_null(member_or_null(*oldest, "ack"), "state_revision"));
    for (auto it = std::next(receipts.begin()); it != receipts.end(); ++it) {
      const std::uint64_t revision_of = read_counter(member_or_null(member_or_null(*it, "ack"), "state_revision"));
      if (revision_of < oldest_revision) {
        oldest = it;
        oldest_revision = revision_of;
      }
    }
    existing_entry_for_write(state, "external_events", oldest.key());
    receipts.erase(oldest);
  }
  // Reached only once the receipt is stored; a failed dispatch returns earlier, with the rollback
  // unsettled.
  rollback.settle();
  return ack;
}

DomainResult<Json> chat_event_automation_step(Json& state, const Json& actor, const AutomationRunContext& context,
                                              const ChatAutomationStep& step) {
  // A scene step returns what the activation returns. Any other step holds an event, whose run
  // yields null on success or its error.
  if (const auto* scene = std::get_if<SceneActivationStep>(&step)) {
    const Json request{{"scene_id", scene->scene_id}};
    return activate_scene_with_entry_automations(state, actor, read_payload<protocol::SceneActivate>(request),
                                                 context.now);
  }
  TRY(run_automations_for_event(state, actor, std::get<Json>(step), context.now));
  return Json();
}

}  // namespace vornakel::domain
