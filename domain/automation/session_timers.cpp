#include "domain/automation/session_timers.hpp"

#include "domain/session/state_access.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

DomainError invalid_timer() { return domain_error("INVALID_TIMER", "タイマーの状態が不正です"); }

// The four stored members of a run state.
Json stored_members(const TimerRunState& state, const Json& entry) {
  switch (state.run) {
    case TimerRun::running:
      return Json{{"due_at", *state.due_at}, {"remaining_ms", state.remaining_ms}, {"paused", false}, {"completed", false}};
    case TimerRun::waiting:
      return Json{{"due_at", nullptr}, {"remaining_ms", state.remaining_ms}, {"paused", false}, {"completed", false}};
    case TimerRun::paused:
      return Json{{"due_at", nullptr}, {"remaining_ms", state.remaining_ms}, {"paused", true}, {"completed", false}};
    case TimerRun::completed:
      return Json{{"due_at", state.due_at ? Json(*state.due_at) : Json()},
                  {"remaining_ms", state.remaining_ms},
                  {"paused", member_or_null(entry, "paused").is_null() ? Json(state.paused) : member_or_null(entry, "paused")},
                  {"completed", true}};
  }
  return Json::object();
}

// Writes the members whose values differ between the two states.
bool store_timer_state_changes(Json& entry, const TimerRunState& before, const TimerRunState& after) {
  const Json old_members = stored_members(before, entry);
  const Json new_members = stored_members(after, entry);
  bool changed = false;
  for (const char* key : {"due_at", "remaining_ms", "paused", "completed"})
    if (!support::json_equal(old_members[key], new_members[key])) {
      entry[key] = new_members[key];
      changed = true;
    }
  return changed;
}

}  // namespace

DomainResult<TimerRunState> validate_session_timer(const Json& entry) {
  if (!entry.is_object()) return std::unexpected(invalid_timer());
  TimerRunState state;
  const Json& due = member_or_null(entry, "due_at");
  if (!due.is_null()) {
    state.due_at = read_time(due);
    if (!state.due_at) return std::unexpected(invalid_timer());
  }
  const std::optional<std::int64_t> remaining = read_time(member_or_null(entry, "remaining_ms"));
  if (!remaining) return std::unexpected(invalid_timer());
  const Json& paused = member_or_null(entry, "paused");
  const Json& completed = member_or_null(entry, "completed");
  if ((entry.contains("paused") && !paused.is_boolean()) || (entry.contains("completed") && !completed.is_boolean()))
    return std::unexpected(invalid_timer());
  if (*remaining < 0) return std::unexpected(invalid_timer());
  state.remaining_ms = *remaining;
  state.paused = paused.is_boolean() && paused.get<bool>();
  if (state.paused && state.due_at) return std::unexpected(invalid_timer());
  if (completed.is_boolean() && completed.get<bool>()) state.run = TimerRun::completed;
  else if (state.paused) state.run = TimerRun::paused;
  else state.run = state.due_at ? TimerRun::running : TimerRun::waiting;
  return state;
}

DomainResult<void> pause_session_timer(Json& entry, std::int64_t now) {
  const TimerRunState before = TRY(validate_session_timer(entry));
  TimerRunState after = before;
  if (before.run == TimerRun::running) {
    after.run = TimerRun::waiting;
    after.remaining_ms = before.remaining_ms != 0 && *before.due_at > now ? support::sat_sub(*before.due_at, now) : 0;
    after.due_at.reset();
  }
  const bool changed = store_timer_state_changes(entry, before, after);
  if (!changed) return {};
  if (auto started = read_time(member_or_null(entry, "started_at"))) {
    const std::int64_t elapsed = read_time(member_or_null(entry, "elapsed_ms")).value_or(0);
    const std::int64_t ran = support::sat_sub(now, *started);
    entry["elapsed_ms"] = support::sat_add(elapsed, ran > 0 ? ran : 0);
    entry["started_at"] = nullptr;
  }
  return {};
}

DomainResult<void> resume_session_timer(Json& entry, std::int64_t now, const Json& epoch) {
  const TimerRunState before = TRY(validate_session_timer(entry));
  TimerRunState after = before;
  if (before.run == TimerRun::waiting) {
    after.run = TimerRun::running;
    after.due_at = support::sat_add(now, before.remaining_ms);
  }
  if (store_timer_state_changes(entry, before, after)) {
    entry["started_at"] = now;
    entry["epoch"] = epoch;
  }
  return {};
}

}  // namespace vornakel::domain
