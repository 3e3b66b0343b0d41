/*
 * Starts, pauses, resumes and cancels the entries of state.timers, and stops or restarts their
 * countdown along with their clock. An entry is first read into a run state by
 * validate_session_timer, then moved by apply_timer_transition, and just the members that differ
 * are written back. A counting entry has its end in due_at; a waiting one has a null due_at and
 * its time in remaining_ms. Both commands ask for a game master before anything else.
 */
#include "domain/automation/session_timers.hpp"

#include "domain/participants/scene_presence.hpp"
#include "domain/automation/automation_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

DomainError invalid_timer() { return domain_error("INVALID_TIMER", "タイマーの状態が不正です"); }

}  // namespace

bool store_timer_state_changes(Json& entry, const TimerStep& step) {
  const TimerDiff diff = timer_state_diff(step);
  // The diff's due_at is optional twice over: the outer level says whether it changed, the inner
  // one whether there is a time at all, so an empty inner value writes null.
  if (diff.due_at) entry["due_at"] = *diff.due_at ? Json(**diff.due_at) : Json();
  if (diff.remaining_ms) entry["remaining_ms"] = *diff.remaining_ms;
  if (diff.paused) entry["paused"] = *diff.paused;
  if (diff.completed) entry["completed"] = *diff.completed;
  return !(diff == TimerDiff{});
}

bool prune_completed_entries(Json& state) {
  bool removed = false;
  const auto completed = [](const Json& entry) { return member_is_true(entry, "completed"); };
  // The erase stands before the || so that it runs for each key; the other way round, the first
  // removal would skip the remaining collections.
  for (const char* key : {"timers", "animations", "effects", "presentations", "timelines"})
    removed = erase_entries_for_write(state, key, completed) > 0 || removed;
  return removed;
}

DomainResult<TimerRunState> validate_session_timer(const Json& entry) {
  if (!entry.is_object()) return std::unexpected(invalid_timer());
  std::optional<std::int64_t> due_at;
  const Json& due = member_or_null(entry, "due_at");
  if (!due.is_null()) {
    due_at = read_time(due);
    if (!due_at) return std::unexpected(invalid_timer());
  }
  const std::optional<std::int64_t> remaining = read_time(member_or_null(entry, "remaining_ms"));
  if (!remaining) return std::unexpected(invalid_timer());
  const Json& paused = member_or_null(entry, "paused");
  const Json& completed = member_or_null(entry, "completed");
  // A missing flag counts as false, but one that is present must be a boolean, so a stored null is
  // refused.
  if ((entry.contains("paused") && !paused.is_boolean()) || (entry.contains("completed") && !completed.is_boolean()))
    return std::unexpected(invalid_timer());
  if (*remaining < 0) return std::unexpected(invalid_timer());
  const bool is_paused = paused.is_boolean() && paused.get<bool>();
  // Paused and due_at exclude each other, since an entry with both could not say whether it counts
  // down.
  if (is_paused && due_at) return std::unexpected(invalid_timer());
  // Completed is tested before paused because a completed state keeps both the pause mark and any
  // due_at. An entry that is neither completed nor paused and has no due_at is suspended: it waits
  // for its clock.
  if (completed.is_boolean() && completed.get<bool>()) return TimerCompleted{due_at, *remaining, is_paused};
  if (is_paused) return TimerPaused{*remaining};
  if (due_at) return TimerRunning{*due_at, *remaining};
  return TimerSuspended{*remaining};
}

DomainResult<void> pause_session_timer(Json& entry, std::int64_t now) {
  const TimerRunState before = TRY(validate_session_timer(entry));
  // An entry that the transition leaves alone returns here, so stopping twice does not count the
  // same stretch twice.
  if (!store_timer_state_changes(entry, apply_timer_transition(before, TimerTransition::clock_stop(now)))) return {};
  if (auto started = read_time(member_or_null(entry, "started_at"))) {
    const std::int64_t elapsed = read_time(member_or_null(entry, "elapsed_ms")).value_or(0);
    // With started_at 1000, elapsed_ms 500 and now 4000, the stretch of 3000 makes elapsed_ms
    // 3500. A now before started_at counts as 0, so elapsed_ms does not shrink.
    const std::int64_t ran = support::sat_sub(now, *started);
    entry["elapsed_ms"] = support::sat_add(elapsed, ran > 0 ? ran : 0);
    entry["started_at"] = nullptr;
  }
  return {};
}

DomainResult<void> resume_session_timer(Json& entry, std::int64_t now, const Json& epoch) {
  const TimerRunState before = TRY(validate_session_timer(entry));
  // started_at is renewed only after a real change; otherwise a timer already counting would lose
  // the start of its stretch.
  if (store_timer_state_changes(entry, apply_timer_transition(before, TimerTransition::clock_start(now)))) {
    entry["started_at"] = now;
    entry["epoch"] = epoch;
  }
  return {};
}

namespace {

constexpr std::size_t max_timers = 128;

// No scene counts as occupied unless the session status is "open". A scene_id that is not text is
// looked up as the empty SceneId.
bool scene_is_occupied(const Json& state, const Json& scene_id) {
  if (!member_equals_text(state, "status", "open")) return false;
  const std::string* scene = support::json_string(scene_id);
  return participant_is_present_in_scene(state, scene != nullptr ? SceneId(*scene) : SceneId());
}

// Call this only after a real change, since it stamps epoch and started_at without looking at
// whether the step moved anything.
void store_timer_transition(Json& entry, const TimerStep& step, std::int64_t now, const Json& epoch) {
  store_timer_state_changes(entry, step);
  entry["epoch"] = epoch;
  const auto* completed = std::get_if<TimerCompleted>(&step.next);
  const bool runs = std::holds_alternative<TimerRunning>(step.next) || (completed != nullptr && completed->due_at);
  entry["started_at"] = runs ? Json(now) : Json();
}

DomainResult<Json> start_timer(Json& state, const Json& participant, const PayloadReading<protocol::TimerStart>& payload,
                               std::int64_t now) {
  // Completed entries go first so that they do not count towards max_timers.
  prune_completed_entries(state);
  // The scene is read from the raw record before payload.checked(), so an unknown scene or a full
  // list is reported ahead of a payload error. A scene_id that is not text skips the lookup.
  const Json& scene_id = payload.record.scene_id.value;
  if (const std::string* scene = support::json_string(scene_id))
    if (member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene).is_null())
      return std::unexpected(domain_error("NOT_FOUND", "timerのシーンがありません"));
  Json* timers = support::json_member(state, "timers");
  if (timers == nullptr || !timers->is_object())
    return std::unexpected(domain_error("INVALID_TIMER", "タイマーの一覧が不正です"));
  if (timers->size() >= max_timers) return std::unexpected(domain_error("LIMIT_EXCEEDED", "timer数上限です"));
  const std::int64_t duration = TRY(payload.checked())->duration_ms;
  const std::string id = new_prefixed_id("timer");
  // In an occupied scene a timer of 5000 started at 10000 is due at 15000. Otherwise due_at is
  // null and the 5000 waits in remaining_ms, which validate_session_timer reads as suspended.
  const bool running = scene_is_occupied(state, scene_id);
  const SceneId context = participant_scene_id(state, participant);
  entry_for_write(state, "timers", id);
  (*timers)[id] = Json{{"id", id},
                       {"name", payload.record.name.value},
                       {"due_at", running ? Json(support::sat_add(now, duration)) : Json()},
                       {"remaining_ms", duration},
                       {"paused", false},
                       {"epoch", member_or_null(state, "state_epoch")},
                       {"scene_id", scene_id},
                       {"actor", member_or_null(participant, "identity_id")},
                       {"context_scene_id", context ? Json(*context) : Json()}};
  return Json{{"timer_id", id}};
}

}  // namespace

DomainResult<Json> start_timer_command(const CommandContext& context, const PayloadReading<protocol::TimerStart>& payload) {
  TRY(require_gm(context.participant));
  return start_timer(context.state, context.participant, payload, context.now);
}

DomainResult<Json> change_timer_command(const CommandContext& context, const protocol::TimerRef* payload) {
  TRY(require_gm(context.participant));
  Json& state = context.state;
  const std::string_view type = context.type;
  const std::int64_t now = context.now;
  if (type != "timer.pause" && type != "timer.resume" && type != "timer.cancel")
    return std::unexpected(domain_error("INVALID_COMMAND", "タイマー操作が不正です"));
  const std::string id = *TRY(require_text(payload != nullptr ? &payload->timer_id : nullptr, "timer_id"));
  if (type == "timer.cancel") {
    // Cancelling reads no run state and accepts a missing entry, so a damaged timer can be
    // cancelled and a repeated cancel gives the same answer.
    if (existing_entry_for_write(state, "timers", id) != nullptr) state["timers"].erase(id);
    return Json{{"cancelled", true}};
  }
  const Json* found = support::json_member(member_or_null(state, "timers"), id);
  if (found == nullptr || !found->is_object()) return std::unexpected(domain_error("NOT_FOUND", "タイマーがありません"));
  // Resume has to know this, because a timer may count down only while its scene's clock runs.
  const bool present = scene_is_occupied(state, member_or_null(*found, "scene_id"));
  const TimerRunState before = TRY(validate_session_timer(*found));
  const TimerTransition transition =
      type == "timer.pause" ? TimerTransition::pause(now) : TimerTransition::resume(now, present);
  const TimerStep step = apply_timer_transition(before, transition);
  // A command that changes nothing still succeeds, but leaves the entry with its old epoch and
  // started_at.
  if (timer_state_changed(step.previous, step.next))
    store_timer_transition(*existing_entry_for_write(state, "timers", id), step, now, member_or_null(state, "state_epoch"));
  return Json{{"timer_id", id}};
}

}  // namespace vornakel::domain
