/*
 * Moves timeline runs forward by taking the steps that have come due. run_due_timeline_steps asks
 * check_timeline_run_due what each stored run needs and hands due steps through take_step to the
 * caller's run_step, together with a callback that commits the step. Progress stands both in the
 * run's next_index and in its receipt; a receipt that is ahead wins, so a finished step is not
 * repeated. Steps that form a performance group share one rollback and fail together. A failure
 * ends its run and is logged for the GM.
 */
#include "domain/automation/timeline_driver.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "domain/automation/automation_diagnostics.hpp"
#include "domain/automation/performance.hpp"
#include "domain/automation/performance_cues.hpp"
#include "domain/automation/timeline.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// A missing or unreadable index reads as 0, the first step.
std::uint64_t read_index(const Json& value) { return support::json_u64(value).value_or(0); }

const Json* timeline_entry(const Json& state, std::string_view timeline_id) {
  return support::json_member(member_or_null(state, "timelines"), timeline_id);
}

// The run for writing: the works under way keep it first.
Json* timeline_for_write(Json& state, std::string_view timeline_id) {
  return existing_entry_for_write(state, "timelines", timeline_id);
}

Json& receipt_for_write(Json& state, std::string_view run_id) {
  // A collection that is no object cannot hold a receipt, so it is replaced by an empty one, after
  // the old value has been kept for a rollback.
  if (!member_or_null(state, "timeline_receipts").is_object()) {
    member_for_replace(state, "timeline_receipts");
    state["timeline_receipts"] = Json::object();
  }
  Json& receipt = (*entry_for_write(state, "timeline_receipts", run_id))[std::string(run_id)];
  if (!receipt.is_object()) receipt = Json::object();
  return receipt;
}

// A step may stop its own timeline, or stop it and start it again under the same id. The
// terminated mark shows the first, the changed run_id the second.
bool run_still_current(const Json& state, std::string_view timeline_id, const std::string& run_id) {
  const Json& run = member_or_null(member_or_null(state, "timelines"), timeline_id);
  return member_equals_text(run, "run_id", run_id) &&
         !member_is_true(member_or_null(member_or_null(state, "timeline_receipts"), run_id), "terminated");
}

// The run's settings that every step action carries.
void put_run_keys(Json& action, const Json& run, const Json& state, const Json& participant) {
  if (!action.is_object()) return;
  action["_manual_scene_scope"] = member_is_true(run, "manual_scene_scope");
  // The permission given at the start holds only while the starter is still a game master.
  action["_secret_release_authorized"] =
      member_is_true(run, "secret_release_authorized") && participant_is_gm(participant);
  action["_skip_audio"] = member_is_true(run, "skip_audio");
  action["_diagnostic_source_message_id"] = member_or_null(run, "diagnostic_source_message_id");
  action["_diagnostic_automation_id"] = member_or_null(run, "automation_id");
  // The scene the run is bound to goes before the one it was started in, and a null
  // context_scene_id is passed on as null. Only an entry without that member falls back to where
  // the participant is now.
  if (!member_or_null(run, "scene_id").is_null()) {
    action["_scene_id"] = run["scene_id"];
  } else if (run.contains("context_scene_id")) {
    action["_scene_id"] = run["context_scene_id"];
  } else {
    const SceneId scene = participant_scene_id(state, participant);
    action["_scene_id"] = scene ? Json(*scene) : Json();
  }
}

// One step of a due run, on the group's working state.
DomainResult<int> take_step(Json& work, const Json& run, std::string_view timeline_id, std::uint64_t index,
                                     std::int64_t step_time, std::int64_t now,
                                     const std::optional<PerformanceGroup>& group, const TimelineStepRunner& run_step) {
  const std::string run_id = *TRY(require_string_field(run, "run_id"));
  const std::string actor = *TRY(require_string_field(run, "actor"));
  // A copy, because run_step changes the state in which the participant was found.
  const Json participant = *TRY(find_member_participant(work, actor));
  // A run started by a game master is not carried on with lesser rights once the starter has lost
  // the role.
  if (member_equals_text(run, "actor_role", "gm") && !participant_is_gm(participant))
    return std::unexpected(domain_error("FORBIDDEN", "開始者のGM権限が失効しています"));
  const Json& steps = member_or_null(run, "steps");
  // An index past the end gives a null action, which still goes through the check below.
  Json action = steps.is_array() && index < steps.size() ? member_or_null(steps[index], "action") : Json();
  const std::string* automation_id = string_member(run, "automation_id");
  // The check has to see the action as stored; the run's marks are added afterwards.
  TRY(check_timeline_step_actions(work, participant, action,
                                  automation_id != nullptr ? std::optional(*automation_id) : std::nullopt));
  put_run_keys(action, run, work, participant);
  if (group) tag_performance_step_action(*group, action, index);
  const std::string key(timeline_id);
  // The callback holds its own copies of the key and run id and commits on the state it is handed,
  // so it depends on no local of this function.
  return run_step(work, participant, action, step_time,
                  [key, run_id, index, now](Json& state) { commit_timeline_step(state, key, run_id, index, now); });
}

// A failed step ends its run; what the step's group did is already put back.
void end_failed_run(Json& state, std::string_view timeline_id, const std::string& run_id, std::uint64_t index,
                    const DomainError& error, std::int64_t now) {
  drop_performance_cues_of_run(state, timeline_id);
  // A damaged entry becomes an object so that it can hold the completed mark; without the mark it
  // would come up again on each tick.
  if (Json* run = timeline_for_write(state, timeline_id)) {
    if (!run->is_object()) *run = Json::object();
    (*run)["completed"] = true;
  }
  // run_id is empty when the run had none, and then there is no receipt to end.
  if (!run_id.empty()) receipt_for_write(state, run_id)["terminated"] = true;
  append_automation_logs(state, Json{{"event", "timeline.failed"},
                                     {"timeline_id", std::string(timeline_id)},
                                     {"step_index", index},
                                     {"code", error.code},
                                     {"message", error.message},
                                     {"at", now},
                                     {"audience", {{"scope", "gm"}}}});
}

// No error means the group went through. failed_index is the step's place in the run's list, not
// within the group.
struct GroupOutcome {
  std::optional<DomainError> error;
  std::uint64_t failed_index = 0;
};

}  // namespace

// The order matters: terminated and resync come before the pending, scene, epoch and time checks,
// so a stopped clock does not hold up the bookkeeping. A completed run counts as waiting and needs
// no run id.
DomainResult<TimelineDue> check_timeline_run_due(const Json& state, const Json& run, std::int64_t now) {
  if (run.is_null() || member_is_true(run, "completed")) return TimelineWait{};
  const std::string run_id = *TRY(require_string_field(run, "run_id"));
  const Json& receipt = member_or_null(member_or_null(state, "timeline_receipts"), run_id);
  if (member_is_true(receipt, "terminated")) return TimelineTerminated{};
  const std::uint64_t next = read_index(member_or_null(run, "next_index"));
  // With next_index 2 in the run and 3 in the receipt, step 2 is already done and the run has to
  // move on to 3.
  if (const auto done = support::json_u64(member_or_null(receipt, "next_index")); done && *done > next)
    return TimelineResync{*done};
  if (member_is_true(run, "_performance_pending")) return TimelineWait{};
  // Only a run bound to a scene needs someone present in it; a null scene_id skips this test.
  if (const std::string* scene = string_member(run, "scene_id"); scene != nullptr && !participant_is_present_in_scene(state, *scene))
    return TimelineWait{};
  // An entry stamped under another epoch waits, whatever its due_at says.
  if (!support::json_equal(member_or_null(run, "epoch"), member_or_null(state, "state_epoch"))) return TimelineWait{};
  const std::optional<std::int64_t> due_at = read_time(member_or_null(run, "due_at"));
  if (!due_at || *due_at > now) return TimelineWait{};
  return TimelineStepDue{next, *due_at, run_id};
}

void advance_timeline_run(Json& state, std::string_view timeline_id, std::uint64_t next_index, std::int64_t now) {
  if (const Json* found = timeline_entry(state, timeline_id); found == nullptr || !found->is_object()) return;
  Json& run = *timeline_for_write(state, timeline_id);
  run["next_index"] = next_index;
  const Json& steps = member_or_null(run, "steps");
  // Steps that are no array count as finished too. due_at stays as it was, which does no harm
  // because completed is tested before it.
  if (!steps.is_array() || next_index >= steps.size()) {
    run["completed"] = true;
    return;
  }
  const std::int64_t elapsed = read_time(member_or_null(run, "elapsed_ms")).value_or(0);
  const std::optional<std::int64_t> started = read_time(member_or_null(run, "started_at"));
  const std::int64_t at = read_time(member_or_null(steps[next_index], "at_ms")).value_or(0);
  // elapsed is the time run before the present stretch. With started_at 10000, elapsed_ms 2000,
  // the next step at 5000 and now 11000, wait is 3000, due_at 13000 and remaining_ms 2000. With
  // the clock stopped, due_at is null and remaining_ms 3000.
  const std::int64_t wait = support::sat_sub(at, elapsed);
  // Counted from started_at and not from now, so a step taken late does not push back the ones
  // after it.
  run["due_at"] = started ? Json(support::sat_add(*started, wait)) : Json();
  const std::int64_t left = started ? support::sat_add(wait, support::sat_sub(*started, now)) : wait;
  run["remaining_ms"] = std::max<std::int64_t>(0, left);
}

void commit_timeline_step(Json& state, std::string_view timeline_id, std::string_view run_id, std::uint64_t index,
                          std::int64_t now) {
  const std::uint64_t next = support::sat_add(index, std::uint64_t{1});
  // The step may have removed or restarted its own timeline. A run with another run_id is left
  // alone, and only the receipt of the run that took the step moves on.
  if (const Json* run = timeline_entry(state, timeline_id); run != nullptr && member_equals_text(*run, "run_id", run_id))
    advance_timeline_run(state, timeline_id, next, now);
  receipt_for_write(state, run_id)["next_index"] = next;
}

bool has_pending_timeline_runs(const Json& state, std::int64_t now) {
  const Json& timelines = member_or_null(state, "timelines");
  if (!timelines.is_object()) return false;
  for (const auto& [id, run] : timelines.items()) {
    // Tested first because check_timeline_run_due reports a completed run as waiting, while here
    // it counts as pending for as long as it stands in the state.
    if (run.is_object() && member_is_true(run, "completed")) return true;
    const DomainResult<TimelineDue> due = check_timeline_run_due(state, run, now);
    if (!due || !std::holds_alternative<TimelineWait>(*due)) return true;
  }
  return false;
}

// Returns the highest level the steps reported, or 2 once a run has failed, been resynced, been
// found terminated or taken a group. The step budget and the time limit are shared by all runs of
// the call.
DomainResult<std::uint8_t> run_due_timeline_steps(Json& state, std::int64_t now, bool hold_clock,
                                                  const support::MonotonicClock& clock,
                                                  const TimelineStepRunner& run_step) {
  // The keys are gathered first because steps may add or remove timelines. A timeline new to the
  // state is not in the list and gets its turn in a later call.
  std::vector<std::string> keys;
  if (const Json& timelines = member_or_null(state, "timelines"); timelines.is_object())
    for (const auto& [key, run] : timelines.items()) keys.push_back(key);
  std::size_t budget = timeline_steps_per_tick;
  std::uint8_t level = 0;
  const auto started = clock.now();
  for (const std::string& key : keys) {
    while (budget > 0) {
      if (support::elapsed_millis(started, clock.now()) > timeline_tick_time_limit_ms) return level;
      const Json* stored = timeline_entry(state, key);
      // A copy, since take_step still reads it while the steps change the stored entry. An entry
      // removed meanwhile reads as null and ends the loop as waiting.
      const Json run = stored != nullptr ? *stored : Json();
      const DomainResult<TimelineDue> due = check_timeline_run_due(state, run, now);
      if (!due) {
        // A run without a run id can never take a step; left in place it would fail every tick
        // and stop all timers and timelines of the session with it.
        end_failed_run(state, key, std::string(), read_index(member_or_null(run, "next_index")), due.error(), now);
        level = 2;
        break;
      }
      if (const auto* resync = std::get_if<TimelineResync>(&*due)) {
        // The same run is then checked again and may be due at once from its new index; catching
        // up costs no budget.
        advance_timeline_run(state, key, resync->next_index, now);
        level = 2;
        continue;
      }
      if (std::holds_alternative<TimelineWait>(*due)) break;
      if (std::holds_alternative<TimelineTerminated>(*due)) {
        // With this mark later checks report the run as waiting instead of terminated.
        if (Json* entry = timeline_for_write(state, key)) (*entry)["completed"] = true;
        level = 2;
        break;
      }
      const TimelineStepDue& step = std::get<TimelineStepDue>(*due);
      const std::optional<PerformanceGroup> group = performance_step_actions(run, step.next_index);
      const std::size_t count = group ? group->steps.size() : 1;
      // A group is not split: with 3 steps left in the budget, a group of 4 stays due and the next
      // run gets its turn.
      if (budget < count) break;
      // A single step is given its planned time even when the tick comes late, while the steps of
      // a group share now.
      const std::int64_t step_time = group ? now : step.due_at;

      // The group works on the state itself; a failed step puts back what the group did.
      GroupOutcome outcome;
      {
        StateRollback group_work(state, true, true);
        const auto group_started = clock.now();
        for (std::uint64_t j = step.next_index; j < step.next_index + count; ++j) {
          // Leaving here is no failure: what the earlier steps did, the stop included, is settled
          // below.
          if (!run_still_current(state, key, step.run_id)) break;
          // The first step is exempt, so the limit is tested only between the steps of a group.
          // Passing it fails the whole group, which is then put back.
          if (j != step.next_index &&
              support::elapsed_millis(group_started, clock.now()) > timeline_tick_time_limit_ms) {
            outcome = {domain_error("AUTOMATION_LIMIT", "表示を合わせる同時刻の処理が実行時間の上限を超えました"), j};
            break;
          }
          const DomainResult<int> taken = take_step(state, run, key, j, step_time, now, group, run_step);
          if (!taken) {
            outcome = {taken.error(), j};
            break;
          }
          level = std::max(level, static_cast<std::uint8_t>(std::clamp(*taken, 0, 2)));
        }
        if (!outcome.error) {
          // The cues run before settle, while the steps' changes can still be put back.
          if (group) run_performance_cues(*group, group_work, state, key, now, hold_clock);
          group_work.settle();
        }
      }
      // The full count is charged, even when the group broke off early.
      budget -= count;
      // group_work has gone out of scope by now, so its putting back is over and does not undo the
      // failure marks written here.
      if (outcome.error) {
        end_failed_run(state, key, step.run_id, outcome.failed_index, *outcome.error, now);
        level = 2;
        break;
      }
      if (group) level = 2;
    }
  }
  return level;
}

}  // namespace vornakel::domain
