#pragma once
// Synchronised performances: the steps of a timeline run that share one performance time, played
// together, and the cues that let every participant's device line up their display.
//
// Calling order for one step of a run: performance_step_actions; when it gives a group,
// tag_performance_step_action for each of its steps; the actions run; then run_performance_cues
// with the state as it was before and after.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/session/state_rollback.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct PerformanceGroup {
  // True: the next group's first step synchronises with this one; false: this group's first
  // step synchronises with the previous one.
  bool sync_next = false;
  std::int64_t next_at_ms = 0;  // meaningful when sync_next
  std::string run_id;
  std::vector<Json> steps;  // in run order, at least one
  std::int64_t at_ms = 0;
  std::uint64_t first_index = 0;
  // "scene_id" of the last "scene.activate" step of the group.
  std::optional<std::string> activated_scene;
};

// "{run id}.{absolute step index}"
std::string performance_step_key(std::string_view run_id, std::uint64_t index);

// The group at the run's step index, or none when the step is not part of a synchronised
// performance.
std::optional<PerformanceGroup> performance_step_actions(const Json& run, std::uint64_t index);
// Prepares the action of one group step before it runs: an effect played by the group carries
// the step key as its event id and plays in the scene the group activates unless it names one.
void tag_performance_step_action(const PerformanceGroup& group, Json& action, std::uint64_t index);
// After the group ran: restarts the run's clock towards the next group and writes the cues.
void run_performance_cues(const PerformanceGroup& group, const StateBefore& state_before, Json& state,
                          std::string_view timeline_id, std::int64_t now, bool hold_clock);

Json new_performance_cue(const PerformanceGroup& group, const Json& state, std::string_view timeline_id,
                         std::uint64_t step_index, Json recipients);
void performance_cue_retention(Json& cue, std::int64_t retention, std::int64_t now, bool hold_clock);
// Participants who changed scene, or got a new teleport, between the two states.
Json collect_performance_arrivals(const Json& state, const StateBefore& state_before);
// (client view of the effect, recipients: participant id to scene id or null)
std::pair<Json, Json> effect_cue_recipients(const Json& state, const Json& effect);
Json refresh_cue_recipients(const Json& old_cue, const StateBefore& state_before, const Json& state);

}  // namespace vornakel::domain
