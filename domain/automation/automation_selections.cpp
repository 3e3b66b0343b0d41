/*
 * Answers questions about timers, scheduled entries, cues, participants and run steps held as
 * JSON, and keeps timing totals for evaluation steps. Small predicates judge one entry, and the
 * retain, collect and extract routines walk a whole list or object with them, so a single check
 * and a bulk walk agree. Nothing is remembered between calls: the state, the collections and the
 * current time all come from the caller. Timing flows separately, from single measurements added
 * to a map to the JSON rows built from it.
 */
#include "domain/automation/automation_selections.hpp"

#include <cmath>

#include "domain/automation/performance_cues.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

SceneId entry_scene(const Json& entry) {
  if (const std::string* scene = string_member(entry, "scene_id")) return *scene;
  return std::nullopt;
}

// The bound is inclusive: an entry due at 1000 has come when now is 1000. An entry without a
// readable "due_at" never comes due.
bool due_time_has_come(const Json& entry, std::int64_t now) {
  const std::optional<std::int64_t> due = read_time(member_or_null(entry, "due_at"));
  return due && *due <= now;
}

bool text_equals(const Json& value, std::string_view text) {
  const std::string* own = support::json_string(value);
  return own != nullptr && *own == text;
}

// Each match is moved out before its slot is erased, and the walk goes on from the iterator that
// erase returns, so no entry is skipped. A value that is not an object yields an empty list and
// stays untouched.
KeyedEntries extract_if(Json& collection, auto&& matches) {
  KeyedEntries out;
  if (!collection.is_object()) return out;
  for (auto it = collection.begin(); it != collection.end();) {
    if (matches(*it)) {
      out.emplace_back(it.key(), std::move(*it));
      it = collection.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

bool step_at(const Json& step, std::int64_t at_ms) {
  const std::optional<std::int64_t> at = read_time(member_or_null(step, "at_ms"));
  return at && *at == at_ms;
}

// For example, 1.23456 becomes 1234.56, rounds to 1235 and comes back as 1.235.
double round_to_thousandths(double x) { return std::round(x * 1000.0) / 1000.0; }

// In milliseconds. It caps one measurement as it is added and the total again when rows are built;
// the running sum between the two is not capped.
constexpr double max_elapsed_ms = 1'000'000'000'000.0;

}  // namespace

void retain_entries_with_recipients(JsonList& deliveries) {
  std::erase_if(deliveries, [](const Json& entry) {
    const Json& recipients = member_or_null(entry, "recipients");
    return !(entry.is_object() && recipients.is_object() && !recipients.empty());
  });
}

// Run ids are compared as optionals, so an entry without a text "run_id" equals a `run_id` of
// none. With none given, cues that carry a run id count as another run's and cues without one do
// not.
bool effect_cue_of_another_run(const Json& entry, std::string_view effect_id, const std::optional<std::string>& run_id) {
  if (!text_equals(member_or_null(member_or_null(entry, "effect"), "id"), effect_id)) return false;
  const std::string* own_run = string_member(entry, "run_id");
  const std::optional<std::string> own = own_run ? std::optional<std::string>(*own_run) : std::nullopt;
  return own != run_id;
}

bool entry_of_timeline(const Json& entry, std::string_view timeline_id) {
  return text_equals(member_or_null(entry, "timeline_id"), timeline_id);
}

// Drops only other runs' cues of this effect. This run's own cues stay, and so do the cues of
// every other effect.
void retain_effects_except_run(JsonList& effects, std::string_view effect_id, const std::optional<std::string>& run_id) {
  std::erase_if(effects, [&](const Json& entry) { return effect_cue_of_another_run(entry, effect_id, run_id); });
}

// The test for dropping is expiry: cues that performance_cue_expired reports for this epoch and
// time go, the rest stay in order.
void retain_entries_not_matching(JsonList& cues, const Json& epoch, std::int64_t now) {
  std::erase_if(cues, [&](const Json& cue) { return performance_cue_expired(cue, epoch, now); });
}

void retain_entries_not_of_timeline(JsonList& entries, std::string_view timeline_id) {
  std::erase_if(entries, [&](const Json& entry) { return entry_of_timeline(entry, timeline_id); });
}

std::vector<RunStepEntry> collect_run_step_entries(const JsonList& entries, std::string_view run_id) {
  std::vector<RunStepEntry> out;
  for (const Json& entry : entries) {
    if (!text_equals(member_or_null(entry, "run_id"), run_id)) continue;
    out.push_back(RunStepEntry{support::json_u64(member_or_null(entry, "step_index")),
                               member_or_null(entry, "effect").is_object(), entry});
  }
  return out;
}

// Copies the keys out, so the caller may change or erase entries of the collection while going
// through the result.
std::vector<std::string> collect_pending_performance_entries(const Json& collection) {
  std::vector<std::string> out;
  if (!collection.is_object()) return out;
  for (const auto& [key, entry] : collection.items())
    if (member_is_true(entry, "_performance_pending")) out.push_back(key);
  return out;
}

// A null identity is turned away first, because a record with a null "identity_id" would otherwise
// compare equal to it and be listed.
JsonList collect_automation_participant_refs(const Json& participants, const Json& identity) {
  JsonList out;
  if (identity.is_null() || !participants.is_object()) return out;
  for (const auto& [key, record] : participants.items())
    if (support::json_equal(member_or_null(record, "identity_id"), identity)) out.push_back(member_or_null(record, "id"));
  return out;
}

// All three must hold: the time has come, the entry is not completed, and the presence check
// passes for its scene. An entry without a text "scene_id" hands that check no scene.
bool scheduled_entry_is_due(const Json& state, const Json& entry, std::int64_t now) {
  return due_time_has_come(entry, now) && !member_is_true(entry, "completed") &&
         participant_is_present_in_scene(state, entry_scene(entry));
}

bool timer_is_due(const Json& state, const Json& timer, std::int64_t now) {
  return !member_is_true(timer, "paused") && scheduled_entry_is_due(state, timer, now);
}

KeyedEntries collect_due_timers(const Json& state, std::int64_t now) {
  KeyedEntries out;
  const Json& timers = member_or_null(state, "timers");
  if (!timers.is_object()) return out;
  for (const auto& [id, timer] : timers.items())
    if (timer_is_due(state, timer, now)) out.emplace_back(id, timer);
  return out;
}

KeyedEntries collect_due_scheduled_entries(const Json& state, const Json& collection, std::int64_t now) {
  KeyedEntries out;
  if (!collection.is_object()) return out;
  for (const auto& [id, entry] : collection.items())
    if (scheduled_entry_is_due(state, entry, now)) out.emplace_back(id, entry);
  return out;
}

// Completion is tested first and is enough alone, whatever the time or presence. A completed entry
// therefore answers true here but false in scheduled_entry_is_due, which leaves it to be taken out
// by extract_completed_entries.
bool scheduled_entry_needs_tick(const Json& state, const Json& entry, std::int64_t now) {
  if (member_is_true(entry, "completed")) return true;
  return due_time_has_come(entry, now) && participant_is_present_in_scene(state, entry_scene(entry));
}

bool is_present_participant_entry(const Json& record) {
  return !member_is_false(record, "connected") && !member_is_true(record, "removed") &&
         !member_is_true(record, "banned");
}

bool effect_of_performance_timeline(const Json& entry, std::string_view timeline_id) {
  return text_equals(member_or_null(entry, "_performance_timeline"), timeline_id);
}

KeyedEntries extract_entries_of_performance_timeline(Json& collection, std::string_view timeline_id) {
  return extract_if(collection, [&](const Json& entry) { return effect_of_performance_timeline(entry, timeline_id); });
}

KeyedEntries extract_completed_entries(Json& collection) {
  return extract_if(collection, [](const Json& entry) { return member_is_true(entry, "completed"); });
}

// Halving search, which relies on the matching steps standing together at the head of the list; a
// match behind a non-matching step would give a wrong count. With times 5, 5, 5, 9 and `at_ms` 5,
// base goes from 0 to 2, the probe at index 3 fails, and the result is 2 + 1 = 3.
std::size_t count_leading_steps_at(const JsonList& steps, std::int64_t at_ms) {
  if (steps.empty()) return 0;
  std::size_t base = 0;
  std::size_t size = steps.size();
  // Throughout, base is either 0 or the index of a matching step, so one last test at base tells
  // an empty run from a run ending there.
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    if (step_at(steps[mid], at_ms)) base = mid;
    size -= half;
  }
  return base + (step_at(steps[base], at_ms) ? 1 : 0);
}

// A chosen scene wins over everything. The manual scene counts only when the run context carries
// the "_manual_scene_scope" flag; otherwise the run has no scene scope.
SceneId manual_scene_scope(const Json& run_context, const SceneId& chosen, const SceneId& manual_scene) {
  if (chosen) return chosen;
  if (member_is_true(run_context, "_manual_scene_scope")) return manual_scene;
  return std::nullopt;
}

void record_evaluation_step(EvaluationTiming& timing, std::string_view step, std::int64_t seconds,
                            std::int64_t nanoseconds) {
  // Found where it stands; a step timed for the first time is added there.
  auto at = timing.lower_bound(step);
  if (at == timing.end() || at->first != step) at = timing.emplace_hint(at, step, StepTiming{});
  StepTiming& entry = at->second;
  // The count stays at its maximum instead of wrapping round to 0.
  entry.count = entry.count == UINT64_MAX ? entry.count : entry.count + 1;
  // Computed in doubles, so large second counts cannot overflow an integer: 1 s and 500,000 ns
  // give 1000.5 ms.
  const double elapsed = (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1'000'000'000.0) * 1000.0;
  if (std::isfinite(elapsed)) entry.elapsed_ms += round_to_thousandths(std::min(elapsed, max_elapsed_ms));
}

Json evaluation_timing_rows(const EvaluationTiming& timing) {
  Json rows = Json::object();
  for (const auto& [name, entry] : timing) {
    // Stays null when the total is not finite, since JSON has no number for that. Otherwise the
    // total is held between 0 and the cap before it is rounded.
    Json elapsed;
    if (std::isfinite(entry.elapsed_ms))
      elapsed = round_to_thousandths(std::clamp(entry.elapsed_ms, 0.0, max_elapsed_ms));
    // The steps come in name order, the object's own order: each row goes at its end.
    rows.get_ref<Json::object_t&>().emplace_hint(
        rows.get_ref<Json::object_t&>().end(), name,
        support::JsonObjectBuilder().add("count", entry.count).add("elapsed_ms", std::move(elapsed)).take());
  }
  return rows;
}

}  // namespace vornakel::domain
