/*
 * Admits, records and stops timeline runs. A start passes the rights check first, then the checks
 * of scene, id, limit and stored collections, and writes after the last refusal. The run takes
 * over from the action what its later steps need, while the receipt, kept under the run's own id,
 * outlasts the run and can still tell that it was terminated. Stopping works in the opposite
 * direction: cues, then receipt, then the run itself.
 */
#include "domain/automation/timeline.hpp"


#include "automation/action_capabilities.hpp"
#include "automation/automation_selection.hpp"
#include "domain/automation/actions.hpp"
#include "domain/automation/performance_cues.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/manual_controls.hpp"
#include "domain/automation/automation_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t max_automation_actions = 128;

DomainError forbidden(std::string_view message) { return domain_error("FORBIDDEN", message); }

DomainError automation_action_limit(const Json& automation, const std::string& automation_id, const Json& participant) {
  const std::string text = "ギミックの処理上限を超えました（実行する処理数: " + std::to_string(max_automation_actions) + "）";
  // Only a source editor or a game master learns the limit and which automation hit it; others are
  // told to ask the GM.
  if (!participant_has_capability(participant, "source_editor") && !participant_is_gm(participant))
    return domain_error("AUTOMATION_LIMIT", "ギミックを安全に実行できませんでした。GMに確認してください");
  // The id stands in when there is neither title nor name. It is set on a copy, so the stored
  // automation stays as it is.
  Json named = automation;
  if (string_member(named, "title") == nullptr && string_member(named, "name") == nullptr) named["name"] = automation_id;
  return domain_error("AUTOMATION_LIMIT", automation::automation_display_name(named, text));
}

DomainResult<void> check_trigger_object(const Json& state, const Json& participant, std::string_view object_id) {
  Json object = TRY(resolve_effective_object(state, object_id));
  // The visibility test is given the object with its audience at the top level, while the stored
  // place is components.visibility, so it is copied up on the resolved copy.
  object["audience"] = member_or_null(member_or_null(member_or_null(object, "components"), "visibility"), "audience");
  if (!resource_visible_to_participant(state, "object", object_id, object, participant))
    return std::unexpected(forbidden("仕掛けの利用権が失効しています"));
  return {};
}

bool grants_timeline_start(const Json& capabilities) {
  const Json& actions = member_or_null(capabilities, "actions");
  // Capabilities that are no object, or whose actions are no array, grant nothing.
  if (!capabilities.is_object() || !actions.is_array()) return false;
  for (const Json& action : actions)
    if (const std::string* text = support::json_string(action); text != nullptr && *text == "timeline.start") return true;
  return false;
}

Json scene_json(const SceneId& scene) { return scene ? Json(*scene) : Json(); }

// An entry counts until its completed is true, so a run that waits for its scene takes up room
// too.
std::size_t running_timeline_count(const Json& timelines) {
  std::size_t count = 0;
  if (timelines.is_object())
    for (const auto& [id, run] : timelines.items())
      if (!member_is_true(run, "completed")) ++count;
  return count;
}

// The steps as stored: each action without the keys the engine put on it.
Json stored_steps(const Json& steps) {
  Json out = Json::array();
  if (!steps.is_array()) return out;
  // Steps are copied, so the caller's action keeps its keys. Keys with a leading underscore, such
  // as _secret_release_authorized, must not come from a stored step; the driver sets them afresh
  // from the run. erase returns the next position, which keeps the loop valid while it removes.
  for (Json step : steps) {
    if (Json* action = support::json_member(step, "action"); action != nullptr && action->is_object())
      for (auto it = action->begin(); it != action->end();) it = it.key().starts_with("_") ? action->erase(it) : std::next(it);
    out.push_back(std::move(step));
  }
  return out;
}

}  // namespace

// This runs at the start and again before each step, and reads automation, trigger and
// capabilities from the state as they are at that moment. A right withdrawn midway therefore ends
// the run at its next step.
DomainResult<void> check_timeline_step_actions(const Json& state, const Json& participant, const Json& action,
                                               const std::optional<std::string>& automation_id) {
  if (!automation_id) return std::unexpected(domain_error("INVALID_TIMELINE", "開始元のギミックが必要です"));
  if (!participant_can_act(participant)) return std::unexpected(forbidden("観戦者は状態変更できません"));
  const Json& document = member_or_null(state, "document");
  const Json& automation = member_or_null(member_or_null(document, "automations"), *automation_id);
  // Only an explicit false disables an automation; a missing "enabled" counts as enabled.
  if (!automation.is_object() || member_is_false(automation, "enabled"))
    return std::unexpected(forbidden("timelineの仕掛けが失効しています"));
  const Json& trigger = member_or_null(automation, "trigger");
  if (member_equals_text(trigger, "type", "manual.triggered")) {
    TRY(require_gm(participant));
    if (!manual_control_by_id(state, automation, participant))
      return std::unexpected(forbidden("手動の仕掛けの利用権が失効しています"));
  }
  if (const std::string* object_id = string_member(trigger, "object_id"))
    TRY(check_trigger_object(state, participant, *object_id));
  // An automation with exactly 128 actions passes, one with 129 is refused.
  if (const Json& actions = member_or_null(automation, "actions"); actions.is_array() && actions.size() > max_automation_actions)
    return std::unexpected(automation_action_limit(automation, *automation_id, participant));
  // Declared outside the call because the returned reference may point into it, so it has to live
  // as long as capabilities is used.
  Json grown;
  const Json& capabilities = automation::effective_automation_capabilities(automation, grown);
  if (!grants_timeline_start(capabilities)) return std::unexpected(forbidden("timeline開始権が失効しています"));
  if (auto checked = automation::check_automation_action(action, capabilities, document); !checked)
    return std::unexpected(not_authorized_error(checked.error()));
  return {};
}

DomainResult<std::string> start_timeline_run(Json& state, const Json& participant, const Json& action,
                                             std::int64_t now) {
  const std::string* automation_id = string_member(action, "_automation_id");
  TRY(check_timeline_step_actions(state, participant, action,
                                  automation_id != nullptr ? std::optional(*automation_id) : std::nullopt));
  const std::string* named_scene = string_member(action, "scene_id");
  if (named_scene != nullptr &&
      member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *named_scene).is_null())
    return std::unexpected(domain_error("NOT_FOUND", "場面がありません"));
  const std::string* own_id = string_member(action, "id");
  const std::string id = own_id != nullptr ? *own_id : new_prefixed_id("timeline");
  if (id.empty() || id.size() > max_timeline_id_bytes)
    return std::unexpected(domain_error("INVALID_ID", "timeline IDは1〜160bytesです"));
  const Json& timelines = member_or_null(state, "timelines");
  // Only an uncompleted run blocks its id; a completed entry under the same id is overwritten
  // below, so a timeline with a fixed id can be started again.
  if (const Json& existing = member_or_null(timelines, id); existing.is_object() && !member_is_true(existing, "completed"))
    return std::unexpected(domain_error("CONFLICT", "同じtimelineが実行中です"));
  if (running_timeline_count(timelines) >= max_running_timelines)
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "実行中timelineは128件までです"));
  // Both collections may be null, but any other non-object is refused here, ahead of the writes
  // below that dereference what entry_for_write returns.
  if (!timelines.is_null() && !timelines.is_object())
    return std::unexpected(domain_error("INVALID_TIMELINE", "タイムラインの状態が不正です"));
  if (const Json& receipts = member_or_null(state, "timeline_receipts"); !receipts.is_null() && !receipts.is_object())
    return std::unexpected(domain_error("INVALID_TIMELINE", "タイムラインの状態が不正です"));

  Json steps = stored_steps(member_or_null(action, "steps"));
  const std::int64_t first_at = steps.empty() ? 0 : read_time(member_or_null(steps[0], "at_ms")).value_or(0);
  const SceneId scene = action_scene_id(state, participant, action);
  // A named scene binds the run to that scene, and _manual_scene_scope binds it to the action's
  // own. Otherwise target is empty, scene_id is stored as null and the driver does not ask for
  // anyone's presence. The action's scene is kept as context_scene_id in all three cases.
  const SceneId target = named_scene != nullptr ? SceneId(*named_scene)
                         : member_is_true(action, "_manual_scene_scope") ? scene
                                                                         : SceneId();
  // With the first step at 1500 and now 10000, an occupied target gives started_at 10000 and
  // due_at 11500. Otherwise both are null and the 1500 waits in remaining_ms.
  const bool running = participant_is_present_in_scene(state, target);
  // The first write to the state, so it must stay below the last refusal. It clears cues that an
  // earlier run under this id may have left.
  drop_performance_cues_of_run(state, id);
  // The timeline id can be used again, so each start gets its own run id; the receipt of an
  // earlier run then says nothing about this one.
  const std::string run_id = new_prefixed_id("timeline_run");
  Json run{{"id", id},
           {"name", member_or_null(action, "name")},
           {"run_id", run_id},
           {"actor", member_or_null(participant, "identity_id")},
           {"actor_role", member_or_null(participant, "role")},
           {"owner", member_or_null(participant, "identity_id")},
           {"automation_id", automation_id != nullptr ? Json(*automation_id) : Json()},
           {"steps", std::move(steps)},
           {"next_index", 0u},
           {"started_at", running ? Json(now) : Json()},
           {"elapsed_ms", 0},
           {"remaining_ms", first_at},
           {"due_at", running ? Json(support::sat_add(now, first_at)) : Json()},
           {"scene_id", scene_json(target)},
           {"manual_scene_scope", member_is_true(action, "_manual_scene_scope")},
           {"context_scene_id", scene_json(scene)},
           {"epoch", member_or_null(state, "state_epoch")},
           {"secret_release_authorized", member_is_true(action, "_secret_release_authorized")},
           {"audience", action.contains("audience") ? action["audience"] : default_audience_all()}};
  // Like the other settings taken from underscore keys, these are stored under plain names and
  // turned back into marks on each step by the driver's put_run_keys.
  run["skip_audio"] = member_is_true(action, "_skip_audio");
  run["diagnostic_source_message_id"] = member_or_null(action, "_diagnostic_source_message_id");
  (*entry_for_write(state, "timelines", id))[id] = std::move(run);
  (*entry_for_write(state, "timeline_receipts", run_id))[run_id] = Json{{"next_index", 0u}, {"terminated", false}};
  return id;
}

DomainResult<void> stop_timeline_run(Json& state, std::string_view timeline_id) {
  // Cues go even when no run is found under the id, so leftovers are cleared as well.
  drop_performance_cues_of_run(state, timeline_id);
  Json* timelines = support::json_member(state, "timelines");
  if (timelines == nullptr || !timelines->is_object() || !timelines->contains(timeline_id)) return {};
  const Json& run = (*timelines)[std::string(timeline_id)];
  // run_id points into the entry, so the receipt has to be written before the entry is erased.
  if (const std::string* run_id = string_member(run, "run_id"); run_id != nullptr && !run_id->empty()) {
    Json* receipts = entry_for_write(state, "timeline_receipts", *run_id);
    if (receipts == nullptr) return std::unexpected(domain_error("INVALID_TIMELINE", "タイムラインの状態が不正です"));
    Json& receipt = (*receipts)[*run_id];
    if (!receipt.is_object()) receipt = Json::object();
    // A group whose step stops its own timeline finds this mark before its next step and goes no
    // further.
    receipt["terminated"] = true;
  }
  // Called for its effect, not its result: the entry is kept for a rollback before the erase takes
  // it out.
  existing_entry_for_write(state, "timelines", timeline_id);
  timelines->erase(std::string(timeline_id));
  return {};
}

// An action reports only success or an error, so the id of the new run is dropped.
DomainResult<void> timeline_start_action(Json& state, const Json& participant, const Json& action, std::int64_t now) {
  TRY(start_timeline_run(state, participant, action, now));
  return {};
}

DomainResult<void> timeline_stop_action(Json& state, const Json& action) {
  // A stop without an id is an error, unlike a stop for an id that has no run.
  const std::string id = *TRY(require_string_field(action, "id"));
  return stop_timeline_run(state, id);
}

}  // namespace vornakel::domain
