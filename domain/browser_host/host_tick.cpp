#include "domain/browser_host/host_tick.hpp"

#include "domain/automation/scheduler.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/operation_services.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

// The area step reads `_stance`; no stored or projected state may keep it.
void set_stances(BrowserHost& host) {
  for (const auto& [participant_id, sample] : host.pose_samples) {
    if (!pose_sample_is_current(host.read_state(), participant_id, sample)) continue;
    Json* record = json_member(member_or_null(host.read_state(), "participants").is_object()
                                   ? host.writable_state()["participants"]
                                   : host.writable_state(),
                               participant_id);
    if (record != nullptr && record->is_object()) (*record)["_stance"] = member_or_null(sample, "stance");
  }
}

void clear_stances(BrowserHost& host) {
  bool any = false;
  const Json& participants = member_or_null(host.read_state(), "participants");
  if (participants.is_object())
    for (const auto& [id, record] : participants.items()) any = any || json_member(record, "_stance") != nullptr;
  if (!any) return;
  for (auto& [id, record] : host.writable_state()["participants"].items())
    if (record.is_object()) record.erase("_stance");
}

bool expire_receipts_when_due(BrowserHost& host, std::int64_t now) {
  if (now < host.next_receipt_expiry) return false;
  host.next_receipt_expiry = sat_add(now, receipt_expiry_interval_ms);
  return expire_chat_receipts(host.writable_state(), now);
}

}  // namespace

DomainResult<bool> browser_host_tick(BrowserHost& host, std::int64_t now, bool run_scheduler) {
  const Json before = browser_physics_signature(host.read_state());
  set_stances(host);
  const bool areas_changed = false;
  clear_stances(host);
  const bool receipts_expired = expire_receipts_when_due(host, now);
  if (receipts_expired || areas_changed) host.lighting_key_cache.clear();
  const std::uint8_t level = TRY(scheduler_tick(host.writable_state(), now, run_scheduler));
  if (level == 2) host.lighting_key_cache.clear();
  if (!json_equal(browser_physics_signature(host.read_state()), before))
    bump_json_counter(host.writable_state(), "_browser_physics_revision");
  return level != 0 || areas_changed || receipts_expired;
}

}  // namespace vornakel::domain
