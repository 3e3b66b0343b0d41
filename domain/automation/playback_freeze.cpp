/*
 * Pausing turns running clocks into stored amounts and resuming starts them again from a new now,
 * so the time in between does not count as played. Pausing covers every scene, while resuming
 * first finds the scenes where somebody is present and leaves the audio, timers and timed entries
 * of the others paused. Resumed entries are given the state_epoch found in the state, so a change
 * of epoch has to be stored before resuming.
 */
#include "domain/automation/playback_freeze.hpp"

#include <set>
#include <string>

#include "domain/world/world_queries.hpp"
#include "domain/automation/session_clocks.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/automation/playback.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

constexpr const char* timed_collections[] = {"animations", "effects", "presentations", "timelines"};

// The scene ids of "scene_states" and the active scene; the empty id stands for no scene.
std::set<std::string> scene_set(const Json& state) {
  // The set keeps an active scene that is also listed in scene_states from being handled twice in
  // one pass.
  std::set<std::string> ids;
  if (const Json& scenes = member_or_null(state, "scene_states"); scenes.is_object())
    for (const auto& [id, entry] : scenes.items()) ids.insert(id);
  const std::string* active = string_member(state, "active_scene_id");
  ids.insert(active != nullptr ? *active : std::string());
  return ids;
}

SceneId as_scene(const std::string& id) { return id.empty() ? SceneId() : SceneId(id); }

// A missing collection is created as null; one that is not an object is skipped.
Json* collection_for_walk(Json& state, const char* key) {
  if (!state.contains(key)) member_for_write(state, key);
  Json& collection = state[key];
  return collection.is_object() ? &collection : nullptr;
}

}  // namespace

DomainResult<void> pause_session_playback(Json& state, std::int64_t now) {
  // The timers are checked before anything is written, so a malformed one fails the pause while
  // the audio clocks are still untouched.
  TRY(validate_session_timers(state));
  for (const std::string& id : scene_set(state)) TRY(run_scene_audio_clock(state, as_scene(id), false, now));
  if (!state.contains("timers")) member_for_write(state, "timers");
  for (auto& [id, timer] : state["timers"].items()) {
    // The entry is requested for writing before it is changed, here and in the loops below. A new
    // step should keep that order.
    existing_entry_for_write(state, "timers", id);
    TRY(pause_session_timer(timer, now));
  }
  for (const char* key : timed_collections) {
    Json* collection = collection_for_walk(state, key);
    if (collection == nullptr) continue;
    for (auto& [id, entry] : collection->items()) {
      if (!entry.is_object()) continue;
      existing_entry_for_write(state, key, id);
      pause_timed_entry(entry, now);
    }
  }
  if (Json* playbacks = collection_for_walk(state, "avatar_motion_playbacks")) {
    for (auto& [id, entry] : playbacks->items()) {
      if (!entry.is_object()) continue;
      entry_for_write(state, "avatar_motion_playbacks", id);
      // Adds the stretch played since started_at: elapsed_ms 1000, started_at 5000 and now 8000
      // give 4000. Since started_at then becomes null, a second pause adds nothing. A start later
      // than now leaves the amount as it was.
      std::int64_t elapsed = read_time(member_or_null(entry, "elapsed_ms")).value_or(0);
      if (auto started = read_time(member_or_null(entry, "started_at")); started && now > *started)
        elapsed = support::sat_add(elapsed, support::sat_sub(now, *started));
      entry["elapsed_ms"] = elapsed;
      entry["started_at"] = nullptr;
    }
  }
  if (Json* clock = entry_for_write(state, "game_clock", "paused_at")) (*clock)["paused_at"] = now;
  return {};
}

DomainResult<void> resume_session_playback(Json& state, std::int64_t now) {
  // Copied because the loops below write to the state while they still hand the epoch out.
  const Json epoch = member_or_null(state, "state_epoch");
  if (Json* playbacks = collection_for_walk(state, "avatar_motion_playbacks")) {
    for (auto& [id, entry] : playbacks->items()) {
      if (!entry.is_object()) continue;
      entry_for_write(state, "avatar_motion_playbacks", id);
      // The elapsed_ms saved by the pause is kept, so the position is that amount plus the time
      // since started_at: with 4000 saved and a resume at 20000, it is 5000 at 21000.
      entry["started_at"] = now;
      entry["state_epoch"] = epoch;
    }
  }
  // Worked out once, before any scene is started, so that audio, timers and timed entries all
  // follow the same answer.
  std::set<std::string> resumed;
  for (const std::string& id : scene_set(state))
    if (participant_is_present_in_scene(state, as_scene(id))) resumed.insert(id);
  for (const std::string& id : resumed) {
    TRY(run_scene_audio_clock(state, as_scene(id), true, now));
    Json* scenes = entry_for_write(state, "scene_states", id);
    Json* entry = scenes == nullptr ? nullptr : object_member_for_write(*scenes, id);
    if (entry == nullptr) return std::unexpected(domain_error("INVALID_STATE", "シーンの状態が不正です"));
    (*entry)["running"] = true;
  }
  if (Json* timers = collection_for_walk(state, "timers")) {
    for (auto& [id, timer] : timers->items()) {
      if (member_is_true(timer, "completed")) continue;
      // A timer without a scene_id is resumed wherever the participants stand. One that names a
      // scene outside the set stays paused.
      if (const std::string* scene = string_member(timer, "scene_id"); scene != nullptr && !resumed.contains(*scene))
        continue;
      existing_entry_for_write(state, "timers", id);
      TRY(resume_session_timer(timer, now, epoch));
    }
  }
  for (const char* key : timed_collections) {
    Json* collection = collection_for_walk(state, key);
    if (collection == nullptr) continue;
    for (auto& [id, entry] : collection->items()) {
      if (!entry.is_object() || member_is_true(entry, "completed")) continue;
      if (const std::string* scene = string_member(entry, "scene_id"); scene != nullptr && !resumed.contains(*scene))
        continue;
      existing_entry_for_write(state, key, id);
      // A held entry gets the new epoch but no running clock, because starting it is left to the
      // release in performance_clock_state. Resuming it here would start it ahead of the others in
      // its performance.
      if (member_is_true(entry, "_performance_pending"))
        entry["epoch"] = epoch;
      else
        resume_timed_entry(entry, now, epoch);
    }
  }
  if (Json* clock = entry_for_write(state, "game_clock", "resumed_at")) {
    (*clock)["resumed_at"] = now;
    erase_entry_for_write(state, "game_clock", "paused_at");
  }
  return {};
}

}  // namespace vornakel::domain
