/*
 * Stops and restarts the time of a scene's timers, playback entries and audio, depending on
 * whether a participant is present there. Presence is compared with each scene's stored "running"
 * flag, and only scenes where the two differ are moved. Pausing turns a due time into a remaining
 * time and resuming turns it back, so the time away does not count.
 */
#include "domain/automation/session_clocks.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/world/world_queries.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/automation/playback.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// Timers are left out because they are paused and resumed through their own functions, which can
// fail.
constexpr const char* playback_collections[] = {"animations", "effects", "presentations", "timelines"};

DomainError invalid_timer_list() { return domain_error("INVALID_TIMER", "タイマーの一覧が不正です"); }

bool belongs_to_scene(const Json& entry, const std::string& scene_id) {
  return member_equals_text(entry, "scene_id", scene_id);
}

std::int64_t positive_or_zero(std::int64_t value) { return value > 0 ? value : 0; }

}  // namespace

// Paused with 3000 remaining and resumed at 20000, the entry is due at 23000. It also takes on the
// current epoch, so the scheduler does not treat it as left over from an earlier one.
void resume_timed_entry(Json& entry, std::int64_t now, const Json& epoch) {
  entry["epoch"] = epoch;
  if (auto remaining = read_time(member_or_null(entry, "remaining_ms")))
    entry["due_at"] = support::sat_add(now, *remaining);
  entry["started_at"] = now;
}

// Due at 10000, started at 5000 with 1000 elapsed and paused at 7000, the entry keeps 3000
// remaining and 3000 elapsed. Both times are then set to null, so a second pause finds nothing to
// count twice. An overdue entry keeps 0 remaining.
void pause_timed_entry(Json& entry, std::int64_t now) {
  if (auto due = read_time(member_or_null(entry, "due_at"))) {
    entry["remaining_ms"] = positive_or_zero(support::sat_sub(*due, now));
    entry["due_at"] = nullptr;
  }
  if (auto started = read_time(member_or_null(entry, "started_at"))) {
    const std::int64_t elapsed = read_time(member_or_null(entry, "elapsed_ms")).value_or(0);
    entry["elapsed_ms"] = support::sat_add(elapsed, positive_or_zero(support::sat_sub(now, *started)));
    entry["started_at"] = nullptr;
  }
}

namespace {

// One scene's clock starts (starts = true) or stops; `running` is written only when every timer
// of the scene moved.
DomainResult<void> move_scene_clock(Json& state, const std::string& scene_id, bool starts, std::int64_t now) {
  const SceneId scene = scene_id.empty() ? SceneId() : SceneId(scene_id);
  TRY(run_scene_audio_clock(state, scene, starts, now));
  const Json epoch = member_or_null(state, "state_epoch");
  if (Json* timers = support::json_member(state, "timers"); timers != nullptr && timers->is_object())
    for (auto& [id, timer] : timers->items()) {
      // Completed timers stay as they are, since resuming one would give it a new due time.
      if (!timer.is_object() || !belongs_to_scene(timer, scene_id) || member_is_true(timer, "completed")) continue;
      existing_entry_for_write(state, "timers", id);
      TRY(starts ? resume_session_timer(timer, now, epoch) : pause_session_timer(timer, now));
    }
  for (const char* key : playback_collections) {
    Json* collection = support::json_member(state, key);
    if (collection == nullptr || !collection->is_object()) continue;
    for (auto& [id, entry] : collection->items()) {
      // An entry held by a performance is skipped because the performance keeps its clock.
      if (!entry.is_object() || member_is_true(entry, "_performance_pending") || !belongs_to_scene(entry, scene_id) ||
          member_is_true(entry, "completed"))
        continue;
      existing_entry_for_write(state, key, id);
      if (starts)
        resume_timed_entry(entry, now, epoch);
      else
        pause_timed_entry(entry, now);
    }
  }
  Json* scenes = entry_for_write(state, "scene_states", scene_id);
  if (Json* entry = scenes == nullptr ? nullptr : object_member_for_write(*scenes, scene_id)) (*entry)["running"] = starts;
  return {};
}

}  // namespace

// Validates every timer in full and fails on the first broken one, unlike
// sync_scene_clocks_to_active_scene, which looks only at the shape.
DomainResult<void> validate_session_timers(const Json& state) {
  const Json& timers = member_or_null(state, "timers");
  if (!timers.is_object()) return std::unexpected(invalid_timer_list());
  for (const auto& [id, timer] : timers.items()) TRY(validate_session_timer(timer));
  return {};
}

DomainResult<void> sync_scene_clocks_to_presence(Json& state, std::int64_t now) {
  // The scenes whose clock moves are read in place first, as the moves write the scene states;
  // moving one scene's clock changes neither who is present in another nor whether it runs.
  std::vector<std::pair<std::string, bool>> moves;
  if (const Json& scenes = member_or_null(state, "scene_states"); scenes.is_object())
    for (const auto& [scene_id, entry] : scenes.items()) {
      const bool present = participant_is_present_in_scene(state, scene_id.empty() ? SceneId() : SceneId(scene_id));
      const std::optional<bool> running = support::json_bool_member(entry, "running");
      // A scene without a "running" flag counts as stopped: it is started when somebody is present
      // and otherwise left alone.
      if (running ? *running == present : !present) continue;
      moves.emplace_back(scene_id, present);
    }
  // The first clock that fails ends the loop, and scenes already moved keep their new state.
  for (const auto& [scene_id, present] : moves) TRY(move_scene_clock(state, scene_id, present, now));
  return {};
}

DomainResult<void> sync_scene_clocks_to_active_scene(Json& state, std::int64_t now) {
  // Only the shape of the list is checked here: one broken timer must not refuse every
  // command of the session; it fails when its own scene's clock moves.
  const Json& timers = member_or_null(state, "timers");
  if (!timers.is_object()) return std::unexpected(invalid_timer_list());
  for (const auto& [id, timer] : timers.items())
    if (!timer.is_object()) return std::unexpected(domain_error("INVALID_TIMER", "タイマーの状態が不正です"));
  return sync_scene_clocks_to_presence(state, now);
}

}  // namespace vornakel::domain
