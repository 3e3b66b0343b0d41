/*
 * Holds and releases the clocks of timeline runs and effects, and removes cues that have had their
 * time. While a performance is held, its entries and cues carry only relative amounts,
 * remaining_ms and retain_ms; the tick of an open session turns them into absolute times counted
 * from one shared now. The functions that remove cues differ only in their predicate and go
 * through one helper, which leaves the state alone when no cue matches. The caller passes the
 * current time in, so one pass over the state uses a single now.
 */
#include "domain/automation/performance_cues.hpp"

#include <algorithm>

#include "domain/participants/scene_presence.hpp"
#include "domain/automation/automation_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// Takes the array under state[key] out as a list; empty when it is not an array.
JsonList take_array(Json& state, std::string_view key, bool& was_array) {
  Json* list = support::json_member(state, key);
  was_array = list != nullptr && list->is_array();
  JsonList out;
  if (!was_array) return out;
  out.reserve(list->size());
  // The elements are moved out, so the array in the state holds moved-from values until put_array
  // stores a new one. The two calls belong together.
  for (Json& element : *list) out.push_back(std::move(element));
  return out;
}

void put_array(Json& state, std::string_view key, JsonList&& list) {
  Json out = Json::array();
  for (Json& element : list) out.push_back(std::move(element));
  state[std::string(key)] = std::move(out);
}

// Drops the cues `drop` holds for; absent or non-array: untouched. The list is handed out for
// writing only when a cue goes.
template <class Drop>
bool drop_cues(Json& state, Drop&& drop) {
  const Json& found = member_or_null(state, "performance_cues");
  // The predicate runs over the cues here and again in std::erase_if below, so it must have no
  // side effects and give the same answer both times.
  if (!found.is_array() || std::none_of(found.begin(), found.end(), drop)) return false;
  member_for_replace(state, "performance_cues");
  bool was_array = false;
  JsonList list = take_array(state, "performance_cues", was_array);
  std::erase_if(list, drop);
  put_array(state, "performance_cues", std::move(list));
  return true;
}

}  // namespace

// A cue whose recipients are missing or not an object counts as expired too. The deadline is
// inclusive: expires_at 5000 has expired at now 5000 but not at 4999. A held cue has no expires_at
// yet, so only its epoch or its recipients can expire it.
bool performance_cue_expired(const Json& cue, const Json& epoch, std::int64_t now) {
  if (!support::json_equal(member_or_null(cue, "epoch"), epoch)) return true;
  if (auto expires = read_time(member_or_null(cue, "expires_at")); expires && *expires <= now) return true;
  const Json& recipients = member_or_null(cue, "recipients");
  return !recipients.is_object() || recipients.empty();
}

void performance_clock_state(Json& state, std::string_view collection, std::string_view key, std::int64_t now,
                             bool hold_clock) {
  Json* entries = entry_for_write(state, collection, key);
  if (entries == nullptr) return;
  Json& entry = (*entries)[std::string(key)];
  if (entry.is_null()) entry = Json::object();
  if (!entry.is_object()) return;
  bool present = false;
  if (!hold_clock && member_equals_text(state, "status", "open")) {
    const std::string* scene = string_member(entry, "scene_id");
    present = participant_is_present_in_scene(state, scene != nullptr ? SceneId(*scene) : SceneId());
  }
  // With now 1000 and remaining_ms 500 the entry gets started_at 1000 and due_at 1500. When it is
  // held, or nobody is present, both become null and remaining_ms is left alone, so a later call
  // can still work out the due time.
  entry["started_at"] = present ? Json(now) : Json();
  const std::optional<std::int64_t> remaining = read_time(member_or_null(entry, "remaining_ms"));
  entry["due_at"] = present && remaining ? Json(support::sat_add(now, *remaining)) : Json();
  if (hold_clock) {
    entry["_performance_pending"] = true;
  } else {
    // The marks go even when nobody is present, so such an entry ends up stopped rather than held.
    entry.erase("_performance_pending");
    entry.erase("_performance_timeline");
  }
}

bool has_pending_performance(const Json& state) {
  return !collect_pending_performance_entries(member_or_null(state, "effects")).empty() ||
         has_pending_performance_beside_effects(state);
}

bool has_pending_performance_beside_effects(const Json& state) {
  if (!collect_pending_performance_entries(member_or_null(state, "timelines")).empty()) return true;
  const Json& cues = member_or_null(state, "performance_cues");
  if (!cues.is_array()) return false;
  for (const Json& cue : cues)
    if (cue.is_object() && read_time(member_or_null(cue, "retain_ms"))) return true;
  return false;
}

bool tick_performance_clock(Json& state, std::int64_t now) {
  if (!member_equals_text(state, "status", "open") || !has_pending_performance(state)) return false;
  // The keys are gathered before the inner loop starts, because releasing an entry erases the
  // marks that made it pending.
  for (const char* collection : {"timelines", "effects"})
    for (const std::string& key : collect_pending_performance_entries(member_or_null(state, collection)))
      performance_clock_state(state, collection, key, now, false);
  const Json& found = member_or_null(state, "performance_cues");
  if (!found.is_array() ||
      std::none_of(found.begin(), found.end(), [](const Json& cue) { return cue.is_object() && cue.contains("retain_ms"); }))
    return true;
  Json* cues = member_for_replace(state, "performance_cues");
  for (Json& cue : *cues) {
    if (!cue.is_object() || !cue.contains("retain_ms")) continue;
    const std::optional<std::int64_t> retain = read_time(cue["retain_ms"]);
    cue.erase("retain_ms");
    // A retain_ms that does not read as a time is just removed. The cue gets no new expires_at
    // from it.
    if (!retain) continue;
    cue["expires_at"] = support::sat_add(now, *retain);
    Json* effect = support::json_member(cue, "effect");
    // Only an effect view whose clock has not started is set going, at the same now as the
    // retention. With now 10000, retain_ms 3000 and duration_ms 2000, the cue expires at 13000 and
    // its effect is due at 12000.
    if (effect == nullptr || !effect->is_object() || !member_or_null(*effect, "started_at").is_null()) continue;
    (*effect)["started_at"] = now;
    if (const auto duration = read_time(member_or_null(*effect, "duration_ms")))
      (*effect)["due_at"] = support::sat_add(now, *duration);
  }
  return true;
}

bool has_expired_performance_cues(const Json& state, std::int64_t now) {
  const Json& cues = member_or_null(state, "performance_cues");
  if (!cues.is_array()) return false;
  const Json& epoch = member_or_null(state, "state_epoch");
  for (const Json& cue : cues)
    if (performance_cue_expired(cue, epoch, now)) return true;
  return false;
}

bool prune_expired_performance_cues(Json& state, std::int64_t now) {
  // The epoch is copied because drop_cues writes to the state while the predicate still compares
  // against it.
  const Json epoch = member_or_null(state, "state_epoch");
  return drop_cues(state, [&](const Json& cue) { return performance_cue_expired(cue, epoch, now); });
}

void drop_performance_cues_of_run(Json& state, std::string_view timeline_id) {
  erase_entries_for_write(state, "effects",
                          [&](const Json& effect) { return effect_of_performance_timeline(effect, timeline_id); });
  drop_cues(state, [&](const Json& cue) { return entry_of_timeline(cue, timeline_id); });
}

void drop_superseded_effect_cues(Json& state, std::string_view effect_id, const std::optional<std::string>& run_id) {
  drop_cues(state, [&](const Json& cue) { return effect_cue_of_another_run(cue, effect_id, run_id); });
}

}  // namespace vornakel::domain
