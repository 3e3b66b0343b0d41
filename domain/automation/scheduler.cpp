/*
 * Advances an open session by one tick, editing the state in place under a rollback that is
 * settled only when something changed. A read-only look for work comes first, so an idle tick
 * stays cheap. Due timers and playback entries are completed first and collect their events; only
 * then do the automations for those events run, followed by the timeline steps. The final sweep
 * removes what the tick completed, and the returned level tells the caller how much changed.
 */
#include "domain/automation/scheduler.hpp"

#include <algorithm>
#include <vector>

#include "domain/automation/automation_execution.hpp"
#include "domain/automation/performance_cues.hpp"
#include "domain/automation/playback_schedule.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/automation/automation_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

using ScheduledEvents = std::vector<std::pair<std::string, Json>>;

SceneId entry_scene(const Json& entry) {
  const std::string* scene = string_member(entry, "scene_id");
  return scene != nullptr ? SceneId(*scene) : SceneId();
}

// An entry stamped with another epoch than the tick's completes without its event.
bool of_other_epoch(const Json& entry, const Json& epoch) {
  const Json& own = member_or_null(entry, "epoch");
  return !own.is_null() && !support::json_equal(own, epoch);
}

// A completed timer counts as work because it still has to be swept.
DomainResult<bool> timers_need_tick(const Json& state, std::int64_t now) {
  const Json& timers = member_or_null(state, "timers");
  if (!timers.is_object()) return false;
  for (const auto& [id, timer] : timers.items()) {
    if (member_is_true(timer, "completed")) return true;
    const std::optional<std::int64_t> due = read_time(member_or_null(timer, "due_at"));
    // The due time is tested before the timer is validated, so a malformed timer raises its error
    // only once its time has come.
    if (!due || *due > now) continue;
    const TimerRunState run = TRY(validate_session_timer(timer));
    const auto* running = std::get_if<TimerRunning>(&run);
    // A due timer in a scene where nobody is present does not wake the tick.
    if (running != nullptr && running->due_at <= now && participant_is_present_in_scene(state, entry_scene(timer)))
      return true;
  }
  return false;
}

// Asks in turn for timers, playback entries, cues, performances and timelines, and stops at the
// first that needs the tick. With a schedule at hand the playback entries need not be walked.
DomainResult<bool> has_work(const Json& state, std::int64_t now, bool hold_clock, const PlaybackSchedule* playback) {
  if (TRY(timers_need_tick(state, now))) return true;
  if (playback != nullptr ? playback->needs_tick(state, now) : playback_entries_need_tick(state, now)) return true;
  if (has_expired_performance_cues(state, now)) return true;
  // A held clock does not advance performances, so a pending one is no reason to tick. The
  // schedule knows only the held effects; performances pending elsewhere are still looked up in
  // the state.
  if (!hold_clock && (playback != nullptr ? playback->holds_effects() || has_pending_performance_beside_effects(state)
                                          : has_pending_performance(state)))
    return true;
  return has_pending_timeline_runs(state, now);
}

// Expires each due timer and collects an event for those that fired. The event is built from the
// collected copy, which shows the timer as it was before it expired.
DomainResult<bool> fire_due_timers(Json& work, std::int64_t now, const Json& epoch, const Json& owner,
                                   ScheduledEvents& events) {
  bool changed = false;
  for (const auto& [id, copy] : collect_due_timers(work, now)) {
    Json& entry = *existing_entry_for_write(work, "timers", id);
    const TimerRunState before = TRY(validate_session_timer(entry));
    const TimerStep step = apply_timer_transition(before, TimerTransition::expire(now));
    store_timer_state_changes(entry, step);
    changed = true;
    if (step.fired && !of_other_epoch(copy, epoch))
      events.push_back(build_scheduled_event(copy, id, "timer.elapsed", owner));
  }
  return changed;
}

// Writes the animation's end value into the object's runtime entry. If the object no longer exists
// this is no failure, and the caller still raises the finished event.
DomainResult<void> finish_transform_animation(Json& work, const Json& copy) {
  const std::string object_id = *TRY(require_string_field(copy, "target_object_id"));
  if (!resolve_effective_object(work, object_id)) return {};
  Json* objects = entry_for_write(work, "runtime_objects", object_id);
  if (objects == nullptr) return {};
  Json& object = (*objects)[object_id];
  // An object without a runtime entry so far gets one that holds just the new transform.
  if (object.is_null()) object = Json::object();
  if (!object.is_object()) return {};
  object["transform"] = member_or_null(copy, "to");
  bump_entity_revision(work, "object", object_id);
  return {};
}

// Marks due entries as completed, collection by collection. Only animations go further and raise
// an event; effects and presentations end silently.
DomainResult<bool> complete_due_playback(Json& work, std::int64_t now, const Json& epoch, const Json& owner,
                                         ScheduledEvents& events) {
  bool changed = false;
  for (std::string_view key : playback_collections) {
    for (const auto& [id, copy] : collect_due_scheduled_entries(work, member_or_null(work, key), now)) {
      (*existing_entry_for_write(work, key, id))["completed"] = true;
      changed = true;
      // An animation stamped with epoch 3 in a state at epoch 4 is completed, but neither moves
      // its object nor raises an event.
      if (of_other_epoch(copy, epoch) || key != "animations") continue;
      if (member_equals_text(copy, "kind", "transform")) TRY(finish_transform_animation(work, copy));
      events.push_back(build_scheduled_event(copy, id, "animation.finished", owner));
    }
  }
  return changed;
}

// Each event's gimmicks run on their own copy; a failed run leaves only its log entry.
void run_scheduled_events(Json& work, const ScheduledEvents& events, std::int64_t now) {
  for (const auto& [actor, event] : events) {
    const auto participant = find_member_participant(work, actor);
    if (!participant) continue;
    const Json record = **participant;
    run_automations_or_log(work, record, event, now);
  }
}

}  // namespace

std::pair<std::string, Json> build_scheduled_event(const Json& entry, std::string_view entry_id,
                                                   std::string_view event_type, const Json& owner) {
  Json event{{"type", std::string(event_type)},
             {"object_id", member_or_null(entry, "target_object_id")},
             {"payload", {{"id", std::string(entry_id)}}}};
  // The entry's own scene goes first. "context_scene_id" is used only when that is missing or
  // null, and an entry with neither gives an event without a scene.
  if (!member_or_null(entry, "scene_id").is_null()) event["_scene_id"] = entry["scene_id"];
  else if (entry.is_object() && entry.contains("context_scene_id")) event["_scene_id"] = entry["context_scene_id"];
  const std::string* actor = string_member(entry, "actor");
  const std::string* owner_id = support::json_string(owner);
  return {actor != nullptr ? *actor : owner_id != nullptr ? *owner_id : std::string(), std::move(event)};
}

DomainResult<std::uint8_t> scheduler_tick(Json& state, std::int64_t now, bool hold_clock,
                                          const SchedulerServices& services) {
  if (!member_equals_text(state, "status", "open")) return 0;
  if (!TRY(has_work(state, now, hold_clock, services.playback))) {
    if (!tick_avatar_motion_playbacks(state, now) || !expire_finished_motion_playbacks(state, now)) return 0;
    bump_state_counter(state, "state_revision");
    return 2;
  }

  // Timers, timelines and their actions never write the document or the receipts; a tick that
  // changes nothing or is refused leaves the state as it was.
  StateRollback rollback(state, true, true);
  bool changed = false;
  if (!hold_clock) changed = tick_performance_clock(state, now) || changed;
  // The call stands left of `||` here and below, so it runs even when `changed` is already true;
  // the other way round it would be skipped.
  changed = prune_expired_performance_cues(state, now) || changed;
  // Clears entries completed before this tick; the sweep at the end takes those completed during
  // it.
  changed = prune_completed_entries(state) || changed;
  changed = expire_finished_motion_playbacks(state, now) || changed;
  const Json epoch = member_or_null(state, "state_epoch");
  const Json owner = member_or_null(state, "owner");

  ScheduledEvents events;
  changed = TRY(fire_due_timers(state, now, epoch, owner, events)) || changed;
  changed = TRY(complete_due_playback(state, now, epoch, owner, events)) || changed;
  // Runs after all due entries are completed, so an automation sees the finished state of each and
  // not a half-processed one.
  run_scheduled_events(state, events, now);
  const TimelineStepRunner& runner = services.run_step ? services.run_step : TimelineStepRunner(run_timeline_step_action);
  const std::uint8_t level = TRY(run_due_timeline_steps(state, now, hold_clock, *services.clock, runner));

  // Compares against what the rollback has kept, so it must come before the rollback is settled.
  reset_changed_motion_targets(rollback, state, *services.random);
  const bool removed = prune_completed_entries(state);
  // Automations need no flag of their own: an event is collected only after `changed` was set for
  // its entry. Returning without settling undoes the tick.
  if (!removed && !changed && level == 0) return 0;
  bump_state_counter(state, "state_revision");
  rollback.settle();
  // A tick that only ran timeline steps of level 1 returns 1; if a timer expired as well, it
  // returns 2.
  return removed || changed ? std::uint8_t{2} : level;
}

}  // namespace vornakel::domain
