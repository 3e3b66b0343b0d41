#include "domain/browser_host/host_tick.hpp"

#include "domain/automation/scheduler.hpp"
#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/area_membership.hpp"
#include "domain/browser_host/host_checks.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/chat/dice_service.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/counters.hpp"
#include "domain/participants/operation_services.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

// The area step reads `_stance`; no stored or projected state may keep it.
void set_stances(BrowserHost& host) {
  if (!member_or_null(host.read_state(), "participants").is_object()) return;
  for (const auto& [participant_id, sample] : host.pose_samples) {
    if (!pose_sample_is_current(host.read_state(), participant_id, sample)) continue;
    Json* record = existing_entry_for_write(host.writable_state(), "participants", participant_id);
    if (record != nullptr && record->is_object()) (*record)["_stance"] = member_or_null(sample, "stance");
  }
}

void clear_stances(BrowserHost& host) {
  bool any = false;
  const Json& participants = member_or_null(host.read_state(), "participants");
  if (participants.is_object())
    for (const auto& [id, record] : participants.items()) any = any || json_member(record, "_stance") != nullptr;
  if (!any) return;
  Json& state = host.writable_state();
  for (auto& [id, record] : state["participants"].items())
    if (record.is_object() && record.contains("_stance")) {
      entry_for_write(state, "participants", id);
      record.erase("_stance");
    }
}

bool expire_receipts_when_due(BrowserHost& host, HostWriteWatch& heard, std::int64_t now) {
  if (now < host.next_receipt_expiry) return false;
  host.next_receipt_expiry = sat_add(now, receipt_expiry_interval_ms);
  const ChatReceiptIndex& receipts = heard.chat_receipts();
  if (!chat_receipts_expire(host.read_state(), now, &receipts)) return false;
  return expire_chat_receipts(host.writable_state(), now, &receipts);
}

// Whether the document entries heard written may have brought in an area: an automation with an
// area trigger or an object that is an area volume among them, or the automations or objects
// written whole. (That none is left after a write is only known by looking through it all.)
bool written_entries_may_hold_areas(const Json& state, const HeardWrites& heard) {
  if (heard.document_replaced) return true;
  const auto& named = heard.document_entries;
  if (const auto own = named.find("document");
      own != named.end() && (own->second.contains("automations") || own->second.contains("objects")))
    return true;
  const Json& document = member_or_null(state, "document");
  for (const auto& [collection, holds] : {std::pair{"automations", &automation_has_area_trigger},
                                          std::pair{"objects", &object_is_area_volume}}) {
    const auto ids = named.find(collection);
    if (ids == named.end()) continue;
    const Json& map = member_or_null(document, collection);
    if (!map.is_object()) return true;
    for (const std::string& id : ids->second)
      if (const Json* entry = json_member(map, id); entry != nullptr && holds(*entry)) return true;
  }
  return false;
}

// Whether the session holds trigger areas, and so the area step runs.
// The document is looked through for areas again only once it may have been written (this
// tick's own steps before the area step write none of it): a document found without areas keeps
// none while the entries written bring in none.
bool holds_areas(BrowserHost& host) {
  const HeardWrites& heard = host.area_writes;
  if (heard.all || (heard.document && (host.document_has_areas.value_or(true) ||
                                       written_entries_may_hold_areas(host.read_state(), heard))))
    host.document_has_areas.reset();
  host.area_writes = HeardWrites::none();
  if (!host.document_has_areas) host.document_has_areas = document_holds_areas(host.read_state());
  return *host.document_has_areas || runtime_holds_areas(host.read_state());
}

// The trigger-area step: membership of the current stances and the area events it raises.
// Whether it changed the state. The stances are set only for it: without areas no record is
// written (clear_stances still takes off any stance left from before).
bool run_area_step(BrowserHost& host, std::int64_t now) {
  if (!holds_areas(host)) return false;
  set_stances(host);
  return tick_browser_areas(host.writable_state(), now);
}

// The automation scheduler: timers, timed entries, timelines and performances that fall due. Its
// change level: 0 nothing, 1 variables only, 2 anything else.
DomainResult<int> run_scheduler_step(BrowserHost& host, HostWriteWatch& heard, std::int64_t now, bool hold_clock) {
  Json& state = host.writable_state();
  SchedulerServices services;
  services.playback = heard.playback_schedule();
  return TRY(scheduler_tick(state, now, hold_clock, services));
}

// The dice service: rolls that were asked for since the last step, and their gimmicks.
bool run_dice_step(BrowserHost& host, std::int64_t now, support::RandomSource& random) {
  // The jobs waiting are found on the state as it is read; writing it leaves them as they were.
  std::vector<std::string> pending = pending_dice_job_keys(host.read_state());
  if (pending.empty()) return false;
  return run_dice_service(host.writable_state(), now, random, std::move(pending)) != 0;
}

// The physics authority refresh: whether an authority was added, removed or replaced.
bool refresh_authorities(BrowserHost& host, std::int64_t now) {
  return refresh_physics_authorities(host.physics, host.read_state(), now);
}

}  // namespace

bool resolve_hosted_dice_jobs(BrowserHost& host, std::int64_t now, support::RandomSource& random) {
  return run_dice_step(host, now, random);
}

namespace {

struct TickSteps {
  int level = 0;
  bool areas_changed = false;
  bool rolled = false;
  bool changed = false;
};

// The tick's steps but the access snapshot, which is refreshed once every write was heard.
DomainResult<TickSteps> run_tick_steps(BrowserHost& host, std::int64_t now, bool hold_clock,
                                       support::RandomSource& random) {
  HostWriteWatch heard(host);
  const PhysicsSignatureWatch before(host.read_state());
  const bool areas_changed = run_area_step(host, now);
  clear_stances(host);
  const bool receipts_expired = expire_receipts_when_due(host, heard, now);
  if (receipts_expired || areas_changed) host.lighting_key_cache.clear();
  // A scheduler failure leaves what the steps above changed; the physics revision, authorities
  // and access snapshot catch up at the next tick.
  const int level = TRY(run_scheduler_step(host, heard, now, hold_clock));
  if (level == 2) host.lighting_key_cache.clear();
  // After the scheduler, so a roll its gimmicks asked for answers in the same tick.
  const bool rolled = resolve_hosted_dice_jobs(host, now, random);
  if (before.changed(host.read_state())) bump_state_counter(host.writable_state(), "_browser_physics_revision");
  const bool physics_changed = refresh_authorities(host, now);
  return TickSteps{level, areas_changed, rolled,
                   level != 0 || areas_changed || physics_changed || receipts_expired || rolled};
}

}  // namespace

DomainResult<bool> browser_host_tick(BrowserHost& host, std::int64_t now, bool hold_clock,
                                     support::RandomSource& random) {
  const ViewInputWatch watch(host);
  const TickSteps steps = TRY(run_tick_steps(host, now, hold_clock, random));
  if (steps.level != 0 || steps.areas_changed || steps.rolled) refresh_access_snapshot(host);
  return steps.changed;
}

}  // namespace vornakel::domain
