#include "domain/automation/session_timers.hpp"

#include "domain/participants/scene_presence.hpp"
#include "domain/session/counters.hpp"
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

namespace {

constexpr std::size_t max_timers = 128;
constexpr std::int64_t max_timer_duration_ms = 86'400'000;

bool scene_is_occupied(const Json& state, const Json& scene_id) {
  if (!member_equals_text(state, "status", "open")) return false;
  const std::string* scene = support::json_string(scene_id);
  return participant_is_present_in_scene(state, scene != nullptr ? SceneId(*scene) : SceneId());
}

void prune_completed_entries(Json& state) {
  for (const char* key : {"timers", "animations", "effects", "presentations", "timelines"}) {
    Json* collection = support::json_member(state, key);
    if (collection == nullptr || !collection->is_object()) continue;
    for (auto it = collection->begin(); it != collection->end();)
      it = it->is_object() && member_is_true(*it, "completed") ? collection->erase(it) : std::next(it);
  }
}

void store_timer_transition(Json& entry, const TimerRunState& before, const TimerRunState& after, std::int64_t now,
                            const Json& epoch) {
  store_timer_state_changes(entry, before, after);
  entry["epoch"] = epoch;
  const bool runs = after.run == TimerRun::running || (after.run == TimerRun::completed && after.due_at);
  entry["started_at"] = runs ? Json(now) : Json();
}

DomainResult<Json> start_timer(Json& state, const Json& participant, const Json& payload, std::int64_t now) {
  prune_completed_entries(state);
  const Json& scene_id = member_or_null(payload, "scene_id");
  if (const std::string* scene = support::json_string(scene_id))
    if (member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *scene).is_null())
      return std::unexpected(domain_error("NOT_FOUND", "timerのシーンがありません"));
  Json* timers = support::json_member(state, "timers");
  if (timers == nullptr || !timers->is_object())
    return std::unexpected(domain_error("INVALID_TIMER", "タイマーの一覧が不正です"));
  if (timers->size() >= max_timers) return std::unexpected(domain_error("LIMIT_EXCEEDED", "timer数上限です"));
  const Json& duration_value = member_or_null(payload, "duration_ms");
  const std::optional<std::int64_t> duration =
      duration_value.is_number_integer() || duration_value.is_number_unsigned() ? support::json_i64(duration_value)
                                                                                 : std::nullopt;
  if (!duration || *duration < 1 || *duration > max_timer_duration_ms)
    return std::unexpected(domain_error("INVALID_DURATION", "timerは1msから24時間です"));
  const std::string id = new_prefixed_id("timer");
  const bool running = scene_is_occupied(state, scene_id);
  const SceneId context = participant_scene_id(state, participant);
  (*timers)[id] = Json{{"id", id},
                       {"name", member_or_null(payload, "name")},
                       {"due_at", running ? Json(support::sat_add(now, *duration)) : Json()},
                       {"remaining_ms", *duration},
                       {"paused", false},
                       {"epoch", member_or_null(state, "state_epoch")},
                       {"scene_id", scene_id},
                       {"actor", member_or_null(participant, "identity_id")},
                       {"context_scene_id", context ? Json(*context) : Json()}};
  return Json{{"timer_id", id}};
}

}  // namespace

DomainResult<Json> handle_timer_command(Json& state, const Json& participant, std::string_view type,
                                        const Json& payload, std::int64_t now) {
  TRY(require_gm(participant));
  if (type == "timer.start") return start_timer(state, participant, payload, now);
  if (type != "timer.pause" && type != "timer.resume" && type != "timer.cancel")
    return std::unexpected(domain_error("INVALID_COMMAND", "タイマー操作が不正です"));
  const std::string id = *TRY(require_string_field(payload, "timer_id"));
  Json* timers = support::json_member(state, "timers");
  if (type == "timer.cancel") {
    if (timers != nullptr && timers->is_object()) timers->erase(id);
    return Json{{"cancelled", true}};
  }
  Json* entry = timers == nullptr || !timers->is_object() ? nullptr : support::json_member(*timers, id);
  if (entry == nullptr || !entry->is_object()) return std::unexpected(domain_error("NOT_FOUND", "タイマーがありません"));
  const bool present = scene_is_occupied(state, member_or_null(*entry, "scene_id"));
  const TimerRunState before = TRY(validate_session_timer(*entry));
  TimerRunState after = before;
  if (type == "timer.pause") {
    if (before.run == TimerRun::running && now < *before.due_at && before.remaining_ms > 0) {
      after = TimerRunState{TimerRun::paused, std::nullopt, support::sat_sub(*before.due_at, now), true};
    } else if (before.run == TimerRun::waiting && before.remaining_ms >= 1) {
      after = TimerRunState{TimerRun::paused, std::nullopt, before.remaining_ms, true};
    }
  } else if (before.run == TimerRun::paused && before.remaining_ms > 0) {
    after = present ? TimerRunState{TimerRun::running, support::sat_add(now, before.remaining_ms), before.remaining_ms, false}
                    : TimerRunState{TimerRun::waiting, std::nullopt, before.remaining_ms, false};
  }
  if (after.run != before.run || after.due_at != before.due_at || after.remaining_ms != before.remaining_ms)
    store_timer_transition(*entry, before, after, now, member_or_null(state, "state_epoch"));
  return Json{{"timer_id", id}};
}

}  // namespace vornakel::domain
