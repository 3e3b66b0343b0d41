/*
 * Runs the gimmicks an event triggers, and whatever their actions cause in turn. A chain handles
 * its starting event first and then drains a queue: each event selects and evaluates automations,
 * their actions run in order, and the events raised join the end of the queue. One Run record
 * carries the state, budget and diagnostics through all of it. The entry points prepare the event
 * and options around that chain and write the diagnostics entry after it succeeds. A failure stops
 * the chain at once; of the entry points, only run_automations_or_log puts the state back itself.
 */
#include "domain/automation/automation_execution.hpp"

#include <string_view>
#include <vector>
#include <utility>

#include "automation/automation_evaluation.hpp"
#include "automation/automation_selection.hpp"
#include "domain/automation/actions.hpp"
#include "domain/automation/condition_context.hpp"
#include "domain/automation/scene_entry_runners.hpp"
#include "domain/automation/scene_transitions.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_member_slot.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

using automation::AutomationBudget;
using automation::AutomationCharge;

// No scene is written as an explicit null, so the key is still present on the action or event.
Json scene_text(const SceneId& scene) { return scene ? Json(*scene) : Json(); }

bool is_gm(const Json& actor) { return member_equals_text(actor, "role", "gm"); }

// The event types that can release secrets, "custom.reveal" for one but not "dice.resolved". The
// type alone is not enough: automation_run_options_for_event also requires the GM as actor.
bool authorizes_secret_release(const std::string* type) {
  if (type == nullptr) return false;
  return type->starts_with("interaction.") || type->starts_with("custom.") || *type == "chat.label_matched" ||
         *type == "scene.activated";
}

const std::string* action_type_of(const Json& action) { return string_member(action, "type"); }
// The action's type as its wall time is filed (read in place).
std::string_view timing_key(const Json& action) {
  // The view points into the action's own text, so it must not outlive the action.
  const std::string* type = action_type_of(action);
  return type != nullptr ? std::string_view(*type) : std::string_view("unknown");
}

// The run's keys on the action as the evaluation handed it over (its own copy; the document
// keeps its own), each set where the action holds it or goes.
Json prepared_action(Json copy, const AutomationRunOptions& options, const Json& event, const SceneId& run_scene) {
  using support::json_member_slot;
  // Without a message id in the options, the action keeps whatever it held under these two keys.
  // The four keys further down are overwritten every time, so a value written in the document
  // cannot decide the scene, the audio or the release of secrets.
  if (options.source_message_id) json_member_slot(copy, "source_message_id") = *options.source_message_id;
  if (options.diagnostic_source_message_id)
    json_member_slot(copy, "_diagnostic_source_message_id") = *options.diagnostic_source_message_id;
  json_member_slot(copy, "_manual_scene_scope") = options.manual_scene_scope;
  json_member_slot(copy, "_secret_release_authorized") = options.secret_release_authorized;
  json_member_slot(copy, "_scene_id") = scene_text(run_scene);
  json_member_slot(copy, "_skip_audio") = options.skip_audio || member_is_true(event, "_skip_audio");
  return copy;
}

bool is_area_event(const Json& event) {
  return member_equals_text(event, "type", "area.entered") || member_equals_text(event, "type", "area.exited");
}

// A teleport caused by an area event has to say whom it moves when the event names nobody.
bool teleports_unnamed_target(const Json& event, const Json& action) {
  // A missing participant_id and a null one count alike. With "p1" in the event's payload or on
  // the action, the teleport goes ahead.
  return is_area_event(event) && member_or_null(member_or_null(event, "payload"), "participant_id").is_null() &&
         member_equals_text(action, "type", "player.teleport") && member_or_null(action, "participant_id").is_null();
}

// An event waiting its turn, with its distance from the start of the chain: an action run at depth
// 2 queues its events at depth 3.
struct QueuedEvent {
  Json event;
  std::uint64_t depth = 0;
};

// The working record of one chain. Its references are borrowed from the caller and must outlive
// the chain; the queue and the outcome are its own.
struct Run {
  Json& state;
  const Json& actor;
  std::int64_t now;
  const AutomationRunOptions& options;
  AutomationBudget& budget;
  AutomationRunDiagnostics& diagnostics;
  // The events raised and not yet processed are those from `next` on; a run that raises none
  // allocates no queue.
  std::vector<QueuedEvent> queue;
  std::size_t next = 0;
  AutomationRunOutcome outcome;
};

// Runs one prepared action and queues the events it raises. The runner shares this run's budget
// and diagnostics, so work done for a scene entry counts against the same limits.
DomainResult<void> run_action(Run& r, const Json& action, std::uint64_t depth, const SceneId& run_scene) {
  EngineSceneEntryRunner runner(r.budget, r.diagnostics);
  const auto started = std::chrono::steady_clock::now();
  auto raised = execute_automation_action(r.state, r.actor, action, r.now, runner);
  // Filed before the result is checked, so a failed action is timed too.
  record_action_wall_time(r.diagnostics, timing_key(action), automation_time_since(started));
  if (!raised) return std::unexpected(automation_failure_error(r.state, r.actor, action, raised.error(), r.budget.limit_hit));
  for (Json& event : *raised) {
    // An event that already has the key keeps its value, even null; otherwise it inherits the
    // scene of the run that raised it.
    if (!event.is_object() || !event.contains("_scene_id")) event["_scene_id"] = scene_text(run_scene);
    // Each event is charged before it is queued, at the depth it will run at. A refused charge
    // fails the whole run, even though the action itself succeeded.
    if (auto queued = automation::charge_budget(r.budget, AutomationCharge::enqueue_event, depth + 1); !queued) {
      const DomainError limit = automation_error_for_viewer(r.actor, queued.error(), true);
      return std::unexpected(automation_failure_error(r.state, r.actor, action, limit, true));
    }
    r.queue.push_back(QueuedEvent{std::move(event), depth + 1});
  }
  return {};
}

DomainResult<void> process_event(Run& r, const Json& event, std::uint64_t depth) {
  // The event stops being pending as its processing starts; the test keeps the count from dropping
  // below zero.
  if (r.budget.pending > 0) --r.budget.pending;
  // This reference points into the state. It is last read by the evaluation, before the logs and
  // actions below write to the state.
  const Json& document = member_or_null(r.state, "document");
  // The requested id narrows only the starting event. When "a" is asked for, an event that "a"
  // raises at depth 1 is selected without that restriction.
  const std::optional<std::string> restricted = depth == 0 ? r.options.automation_id : std::nullopt;
  auto selected = automation::select_triggered_automations(document, event, restricted, depth, r.budget);
  if (!selected) return std::unexpected(automation_error_for_viewer(r.actor, selected.error(), r.budget.limit_hit));
  // Nothing selected is a success: diagnostics are not marked active and requested_automation_ran
  // keeps its value.
  if (selected->empty()) return {};

  r.diagnostics.active = true;
  const SceneId run_scene = action_scene_id(r.state, r.actor, event);
  // Declared ahead of the source, which holds on to it during the evaluation; a failed evaluation
  // reads it together with its own error.
  std::optional<DomainError> error_slot;
  DomainConditionContextSource source(r.state, r.actor, run_scene, r.diagnostics, error_slot);
  auto evaluated =
      automation::evaluate_automations_in_domain(document, event, std::move(*selected), depth, r.budget, source);
  if (!evaluated)
    return std::unexpected(automation_evaluation_error(error_slot, evaluated.error(), r.actor, r.budget.limit_hit));

  // Ran means that the id is among the matched ones, whether or not it had actions. A chain
  // started at depth 1, as for a timeline step, leaves this false.
  if (depth == 0) {
    r.outcome.requested_automation_ran = false;
    if (r.options.automation_id)
      for (const std::string& id : evaluated->matched_automation_ids)
        if (id == *r.options.automation_id) r.outcome.requested_automation_ran = true;
  }
  // The log entries go in before the first action runs, so they are already in the state if an
  // action then fails.
  for (Json& log : evaluated->logs) {
    log["at"] = r.now;
    log["event"] = member_or_null(event, "type");
    if (r.options.source_message_id) log["source_message_id"] = *r.options.source_message_id;
    append_automation_logs(r.state, std::move(log));
  }
  // Counted ahead of running them. The total still holds for the caller, since a failing action
  // ends the chain with an error and no outcome.
  r.outcome.actions_executed += evaluated->actions.size();
  for (std::size_t i = 0; i < evaluated->actions.size(); ++i) {
    const Json action = prepared_action(std::move(evaluated->actions[i]), r.options, event, run_scene);
    // The refusal comes when this action's turn arrives, so the actions before it have already
    // changed the state.
    if (teleports_unnamed_target(event, action))
      return std::unexpected(automation_failure_error(
          r.state, r.actor, action,
          domain_error("INVALID_TARGET", "物体の範囲イベントでは移動対象を明示してください"), r.budget.limit_hit));
    TRY(run_action(r, action, evaluated->action_depths[i], run_scene));
  }
  return {};
}

}  // namespace

AutomationRunOptions automation_run_options_for_event(const Json& actor, const Json& event,
                                                      const std::optional<std::string>& automation_id,
                                                      bool manual_scene_scope) {
  AutomationRunOptions options;
  options.automation_id = automation_id;
  options.manual_scene_scope = manual_scene_scope;
  options.skip_audio = member_is_true(event, "_skip_audio");
  const std::string* type = string_member(event, "type");
  // A source message named by the event goes to both ids. For a dice result or a matched chat
  // label, the payload's message serves the diagnostics alone, and source_message_id stays unset.
  if (const std::string* source = string_member(event, "source_message_id")) {
    options.source_message_id = *source;
    options.diagnostic_source_message_id = *source;
  } else if (type != nullptr && (*type == "dice.resolved" || *type == "chat.label_matched")) {
    if (const std::string* message = string_member(member_or_null(event, "payload"), "message_id"))
      options.diagnostic_source_message_id = *message;
  }
  // A GM's "dice.resolved" with no automation named gives false, and naming one gives true; for
  // any other role it is false in both cases.
  options.secret_release_authorized = is_gm(actor) && (automation_id.has_value() || authorizes_secret_release(type));
  return options;
}

DomainResult<AutomationRunOutcome> execute_automation_chain(Json& state, const Json& actor, const Json& event,
                                                            std::uint64_t start_depth, std::int64_t now,
                                                            const AutomationRunOptions& options,
                                                            AutomationBudget& budget,
                                                            AutomationRunDiagnostics& diagnostics) {
  // The starting event is charged like the others, although it never enters the queue.
  if (auto queued = automation::charge_budget(budget, AutomationCharge::enqueue_event, start_depth); !queued)
    return std::unexpected(automation_error_for_viewer(actor, queued.error(), budget.limit_hit));
  Run r{state, actor, now, options, budget, diagnostics, {}, 0, {}};
  // The event that starts the chain is read where the caller holds it; the events its actions
  // raise follow in the order raised.
  TRY(process_event(r, event, start_depth));
  while (r.next < r.queue.size()) {
    // Taken out by move, because the actions run below may push to the queue and reallocate it,
    // which would leave a reference dangling. If the start raises A and B, and A raises C, the
    // order is A, B, C.
    const QueuedEvent entry = std::move(r.queue[r.next++]);
    TRY(process_event(r, entry.event, entry.depth));
  }
  // One record per chain, written once the queue is empty, even when no automation matched; a
  // failed chain leaves none.
  append_audit_record(state, actor, "automation.event",
                      support::JsonObjectBuilder().add("type", member_or_null(event, "type")).take(), now,
                      support::OsRandomSource::instance());
  return r.outcome;
}

DomainResult<AutomationRunOutcome> run_automations_for_event(Json& state, const Json& actor, const Json& event,
                                                             std::int64_t now,
                                                             const std::optional<std::string>& automation_id,
                                                             bool manual_scene_scope) {
  // The explicit copy selects the overload that takes the event over, so the caller's event stays
  // unmarked.
  return run_automations_for_event(state, actor, Json(event), now, automation_id, manual_scene_scope);
}

DomainResult<AutomationRunOutcome> run_automations_for_event(Json& state, const Json& actor, Json&& event,
                                                             std::int64_t now,
                                                             const std::optional<std::string>& automation_id,
                                                             bool manual_scene_scope) {
  PendingAutomationDiagnostics pending;
  // A failure returns here, so the diagnostics entry below is written only for a run that
  // succeeded.
  const AutomationRunOutcome outcome =
      TRY(run_automations_for_event(state, actor, std::move(event), now, automation_id, manual_scene_scope, pending));
  record_pending_automation_diagnostics(state, pending, now);
  return outcome;
}

DomainResult<AutomationRunOutcome> run_automations_for_event(Json& state, const Json& actor, Json&& event,
                                                             std::int64_t now,
                                                             const std::optional<std::string>& automation_id,
                                                             bool manual_scene_scope,
                                                             PendingAutomationDiagnostics& pending) {
  // The scene is the event's own (or the actor's when it names none); a scene named in text
  // stands as it is.
  Json& copy = pending.event;
  copy = std::move(event);
  // Anything but an object is replaced by an empty one, since the run's keys are set on it next.
  if (!copy.is_object()) copy = Json::object();
  // A _scene_id that is present but not text, such as null, is resolved anew as well.
  if (string_member(copy, "_scene_id") == nullptr) copy["_scene_id"] = scene_text(action_scene_id(state, actor, copy));
  const AutomationRunOptions options = automation_run_options_for_event(actor, copy, automation_id, manual_scene_scope);
  pending.source_message_id = options.diagnostic_source_message_id;
  return execute_automation_chain(state, actor, copy, 0, now, options, pending.budget, pending.diagnostics);
}

void record_pending_automation_diagnostics(Json& state, const PendingAutomationDiagnostics& pending, std::int64_t now) {
  record_automation_diagnostics(pending.diagnostics, state, pending.event, now, pending.source_message_id,
                                pending.budget);
}

void run_automations_or_log(Json& state, const Json& actor, const Json& event, std::int64_t now) {
  // Declared outside the block, because the error is still needed after the rollback has ended.
  DomainResult<AutomationRunOutcome> ran;
  {
    // Automations never write the document or the receipts.
    StateRollback rollback(state, true, true, StateRollback::Compared::nothing);
    ran = run_automations_for_event(state, actor, event, now);
    // Settling keeps what the run wrote. Without it, the end of the block restores the state, and
    // only then is the log entry added, which would otherwise be undone too.
    if (ran) rollback.settle();
  }
  if (ran) return;
  append_automation_logs(state, support::JsonObjectBuilder()
                                    .add("event", member_or_null(event, "type"))
                                    .add("code", ran.error().code)
                                    .add("message", ran.error().message)
                                    .add("at", now)
                                    .take());
}

DomainResult<void> dispatch_automation_event(Json& state, const Json& actor, const Json& event,
                                             const AutomationRunContext& context) {
  TRY(run_automations_for_event(state, actor, event, context.now));
  return {};
}

// Changes the scene first, then runs the scene's enter actions, then the gimmicks triggered by the
// activation event. The value returned is that of the transition itself.
DomainResult<Json> activate_scene_with_entry_automations(Json& state, const Json& actor,
                                                         const PayloadReading<protocol::SceneActivate>& payload,
                                                         std::int64_t now) {
  const SceneActivationRequest request{payload};
  Json result = TRY(transition_scene(state, actor, request, now));
  // Without a true "scene_entry" the transition's result is final: no enter action, no chain and
  // no diagnostics entry.
  if (!member_is_true(result, "scene_entry")) return result;
  // One budget covers the enter actions and the chain after them, so what the first use up is gone
  // for the second.
  AutomationBudget budget;
  AutomationRunDiagnostics diagnostics;
  const Json event = build_scene_activated_event(request);
  const AutomationRunOptions options = automation_run_options_for_event(actor, event, std::nullopt, false);
  EngineEnterActionExecutor executor(budget, actor, now, diagnostics);
  if (auto entered = run_scene_enter_actions(state, request, is_gm(actor), executor); !entered)
    return std::unexpected(
        automation_failure_error(state, actor, Json::object(), entered.error(), budget.limit_hit));
  TRY(execute_automation_chain(state, actor, event, 0, now, options, budget, diagnostics));
  record_automation_diagnostics(diagnostics, state, event, now, options.diagnostic_source_message_id, budget);
  return result;
}

DomainResult<int> run_timeline_step_action(Json& state, const Json& actor, const Json& action, std::int64_t now,
                                           const TimelineStepHook& step_hook) {
  AutomationBudget budget;
  AutomationRunDiagnostics diagnostics;
  // Every step is charged as one action, an event.emit included, before its type is looked at.
  if (auto charged = automation::charge_budget(budget, AutomationCharge::execute_action); !charged)
    return std::unexpected(automation_error_for_viewer(actor, charged.error(), true));
  const bool emits = member_equals_text(action, "type", "event.emit");
  ActionEvents raised;
  const auto started = std::chrono::steady_clock::now();
  if (emits) {
    const Json& emitted = member_or_null(action, "event");
    const std::string* type = string_member(emitted, "type");
    if (type == nullptr || type->size() < 7 || !type->starts_with("custom."))
      return std::unexpected(domain_error("FORBIDDEN", "組込みイベントを発行できません"));
    raised.push_back(emitted);
  } else {
    EngineSceneEntryRunner runner(budget, diagnostics);
    auto ran = execute_automation_action(state, actor, action, now, runner);
    record_action_wall_time(diagnostics, timing_key(action), automation_time_since(started));
    if (!ran) return std::unexpected(automation_failure_error(state, actor, action, ran.error(), budget.limit_hit));
    raised = std::move(*ran);
  }
  // The other branch has already filed its time, ahead of its error check, so each step is timed
  // once.
  if (emits) record_action_wall_time(diagnostics, timing_key(action), automation_time_since(started));
  // The hook may be empty, and calling an empty std::function would throw.
  if (step_hook) step_hook(state);

  // The diagnostic id takes precedence over the plain source id when the action has both.
  std::optional<std::string> message_id;
  if (const std::string* id = string_member(action, "_diagnostic_source_message_id")) message_id = *id;
  else if (const std::string* source = string_member(action, "source_message_id")) message_id = *source;
  int level = member_equals_text(action, "type", "state.set") || member_equals_text(action, "type", "state.increment")
                  ? 1
                  : 2;
  for (Json& event : raised) {
    if (!event.is_object()) event = Json::object();
    // An emitted event takes the action's scene even if it names one; an event raised by another
    // action keeps its own.
    if (emits || !event.contains("_scene_id")) event["_scene_id"] = member_or_null(action, "_scene_id");
    const Json& own_skip = member_or_null(event, "_skip_audio");
    event["_skip_audio"] = member_is_true(action, "_skip_audio") || (own_skip.is_boolean() && own_skip.get<bool>());
    const Json& manual = member_or_null(action, "_manual_scene_scope");
    // Built after _skip_audio is set, because the options read it from the event.
    AutomationRunOptions options =
        automation_run_options_for_event(actor, event, std::nullopt, manual.is_boolean() && manual.get<bool>());
    if (message_id) options.diagnostic_source_message_id = message_id;
    // The step's action is the first link, so its events start at depth 1. Each event's chain
    // finishes before the next begins, all on the same budget.
    const AutomationRunOutcome follow = TRY(execute_automation_chain(state, actor, event, 1, now, options, budget, diagnostics));
    // A state.set whose events ran no action stays at 1; a single follow-up action lifts it to 2.
    if (follow.actions_executed > 0) level = 2;
  }
  // One entry stands for the whole step, however many events it raised.
  record_automation_diagnostics(diagnostics, state, support::JsonObjectBuilder().add("type", "timeline.step").take(), now,
                                message_id, budget);
  return level;
}

}  // namespace vornakel::domain
