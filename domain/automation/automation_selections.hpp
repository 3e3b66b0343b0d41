#pragma once
// Selections over the state's timers, timed collections, performance cues and participants for
// the gimmick engine, the scheduler and the timeline driver. Selections change nothing and yield
// in walk order; retaining routines drop entries from the list given; extracting routines take
// the matching entries out of the object given.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/participants/scene_presence.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

using JsonList = std::vector<Json>;
using KeyedEntries = std::vector<std::pair<std::string, Json>>;

void retain_entries_with_recipients(JsonList& deliveries);
// A cue of the effect `effect_id` played by another run than `run_id` (none: no run).
bool effect_cue_of_another_run(const Json& entry, std::string_view effect_id, const std::optional<std::string>& run_id);
// An entry of the timeline `timeline_id`.
bool entry_of_timeline(const Json& entry, std::string_view timeline_id);
void retain_effects_except_run(JsonList& effects, std::string_view effect_id, const std::optional<std::string>& run_id);
void retain_entries_not_matching(JsonList& cues, const Json& epoch, std::int64_t now);
void retain_entries_not_of_timeline(JsonList& entries, std::string_view timeline_id);

struct RunStepEntry {
  std::optional<std::uint64_t> step_index;
  bool has_effect = false;
  Json entry;
};
std::vector<RunStepEntry> collect_run_step_entries(const JsonList& entries, std::string_view run_id);
std::vector<std::string> collect_pending_performance_entries(const Json& collection);
JsonList collect_automation_participant_refs(const Json& participants, const Json& identity);

bool timer_is_due(const Json& state, const Json& timer, std::int64_t now);
bool scheduled_entry_is_due(const Json& state, const Json& entry, std::int64_t now);
KeyedEntries collect_due_timers(const Json& state, std::int64_t now);
KeyedEntries collect_due_scheduled_entries(const Json& state, const Json& collection, std::int64_t now);
bool scheduled_entry_needs_tick(const Json& state, const Json& entry, std::int64_t now);
bool is_present_participant_entry(const Json& record);
// An effect held for the performance timeline `timeline_id`.
bool effect_of_performance_timeline(const Json& entry, std::string_view timeline_id);
KeyedEntries extract_entries_of_performance_timeline(Json& collection, std::string_view timeline_id);
KeyedEntries extract_completed_entries(Json& collection);
// The length of the run of steps at the head of the list whose "at_ms" is the time.
std::size_t count_leading_steps_at(const JsonList& steps, std::int64_t at_ms);
SceneId manual_scene_scope(const Json& run_context, const SceneId& chosen, const SceneId& manual_scene);

// Measured steps of one gimmick evaluation: call count and total milliseconds per step name.
struct StepTiming {
  std::uint64_t count = 0;
  double elapsed_ms = 0.0;
};
using EvaluationTiming = std::map<std::string, StepTiming, std::less<>>;
// One measured call: seconds and nanoseconds as a clock difference gives them.
void record_evaluation_step(EvaluationTiming& timing, std::string_view step, std::int64_t seconds,
                            std::int64_t nanoseconds);
// {"count", "elapsed_ms"} per step, in name order, as a JSON object keyed by step name.
Json evaluation_timing_rows(const EvaluationTiming& timing);

}  // namespace vornakel::domain
