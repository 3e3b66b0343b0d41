/*
 * Evaluates one event and then every custom event its gimmicks emit, and gathers the resulting
 * actions, logs and matched ids. Each event passes through selection (unless the caller already
 * selected), then per gimmick through budget charge, condition check, action collection and
 * placement. The steps share one Evaluation, so the budget, the lazily taken context, the queue
 * and the log count span the whole call. The first error ends the call and drops what was gathered
 * so far, so a caller gets either a complete result or a message.
 */
#include "automation/automation_evaluation.hpp"

#include <vector>
#include <string_view>
#include <utility>

#include "automation/action_capabilities.hpp"
#include "automation/secret_audience.hpp"
#include "automation/condition_tree.hpp"
#include "automation/lua_world_script.hpp"
#include "support/json_member_slot.hpp"
#include "validation/automation_condition.hpp"

namespace vornakel::automation {

namespace {

using support::member_or_null;

struct QueuedEvent {
  Json event;
  std::uint64_t depth = 0;
  std::optional<std::vector<TriggeredAutomation>> triggered;
};

// The one context of an evaluation, taken when the first gimmick needs it and built when it is
// first read (a condition reads it at once, a world script when it looks at the session).
class LazyContext {
 public:
  explicit LazyContext(ConditionContextSource& source) : source_(source) {}
  void take() {
    // Repeated calls do nothing, which is what lets get, member and collect_actions each call this
    // without asking the source twice.
    if (taken_) return;
    taken_ = true;
    source_.take_condition_context();
  }
  Result<const Json*, std::string> get() {
    take();
    // A successful build is kept for the rest of the evaluation, and since it is assigned once,
    // returned pointers stay valid as long as this object. When the read fails, TRY returns before
    // the assignment, so a later call reads the source again.
    if (!context_) context_ = TRY(source_.read_condition_context());
    return &*context_;
  }
  // A member of the context: "variables" without building the rest where the source can.
  Result<const Json*, std::string> member(std::string_view key) {
    if (key == "variables" && !context_) {
      take();
      // Remembers that the question was put, not that it was answered: a source that returns none
      // is asked once, and later reads fall through to the full context.
      if (!variables_asked_) {
        variables_asked_ = true;
        variables_ = source_.read_condition_variables();
      }
      if (variables_) return &*variables_;
    }
    return &member_or_null(*TRY(get()), key);
  }
  bool built() const { return context_.has_value(); }
  // Yields a JSON null while nothing is built, so a condition that reads session data must be
  // preceded by a successful get().
  const Json& current() const { return context_ ? *context_ : null_; }

 private:
  ConditionContextSource& source_;
  bool taken_ = false;
  std::optional<Json> context_;
  bool variables_asked_ = false;
  std::optional<Json> variables_;
  Json null_;
};

bool is_secret_output_type(std::string_view type) {
  for (std::string_view allowed :
       {"audio.play", "audio.stop", "effect.play", "effect.stop", "presentation.show", "presentation.hide"})
    if (type == allowed) return true;
  return false;
}

// The prefix is seven bytes, and a type of exactly "custom." passes. A missing or non-string type
// is refused.
bool is_custom_event_type(const Json& event) {
  const std::string* type = support::json_string_member(event, "type");
  return type != nullptr && type->size() >= 7 && type->starts_with("custom.");
}

struct Evaluation {
  const Json& document;
  AutomationBudget& budget;
  LazyContext context;
  // The events emitted and not yet evaluated are those from `next` on; an evaluation that emits
  // none allocates no queue.
  std::vector<QueuedEvent> queue;
  // Index of the first queued event still to be evaluated. Entries before it were moved from and
  // are not erased.
  std::size_t next = 0;
  AutomationEvaluation result;
};

Result<void, std::string> charge(AutomationBudget& budget, AutomationCharge what, std::uint64_t argument = 0) {
  return charge_budget(budget, what, argument);
}

// The gimmick's configured actions, then its world script's proposals; all charged before any
// is examined.
Result<std::vector<Json>, std::string> collect_actions(Evaluation& e, const Json& automation, const Json& event,
                                                       const Json& capabilities) {
  // Holds copies, because the actions are later modified and moved while the document stays const.
  std::vector<Json> working;
  if (const Json& configured = member_or_null(automation, "actions"); configured.is_array())
    for (const Json& action : configured) {
      TRY(charge(e.budget, AutomationCharge::execute_action));
      working.push_back(action);
    }
  const std::string* script_id = support::json_string_member(automation, "script_id");
  if (script_id == nullptr) return working;
  const Json& script = member_or_null(member_or_null(e.document, "lua_scripts"), *script_id);
  if (script.is_null()) return std::unexpected(std::string("Lua script参照がありません"));
  TRY(charge(e.budget, AutomationCharge::lua_call));
  // Fixes the moment the context is taken at this point, before the script starts, even if the
  // script never reads from it.
  e.context.take();
  // A context that cannot be built fails the gimmick before anything else the script does or is
  // refused: it is built for a failure that went without it.
  const auto failed = [&e](std::string message) -> Result<std::vector<Json>, std::string> {
    if (!e.context.built()) TRY(e.context.get());
    return std::unexpected(std::move(message));
  };
  // A secret event reaches only a script whose audience equals the event's, and the check comes
  // before the script sees any of the event.
  if (has_secret_audience(event) &&
      !support::json_equal(member_or_null(script, "audience"), member_or_null(event, "audience")))
    return failed("非公開イベントをLuaへ渡す権限がありません");
  const LuaContextRead context = [&e](std::string_view member) { return e.context.member(member); };
  auto ran = run_lua_world_script(script, context, event, capabilities, LuaRunMode::world_script);
  if (!ran) return failed(std::move(ran.error()));
  LuaRunResult run = std::move(*ran);
  for (Json& action : run.actions) {
    TRY(charge(e.budget, AutomationCharge::execute_action));
    working.push_back(std::move(action));
  }
  for (Json& entry : run.logs) e.result.logs.push_back(std::move(entry));
  // The log list is shared by all gimmicks of the evaluation, so the limit applies to their sum:
  // 100 entries from one gimmick and 29 from another make 129, which exceeds 128 and fails the
  // call.
  if (e.result.logs.size() > max_evaluation_logs) return std::unexpected(std::string("実行ログ上限を超えました"));
  return working;
}

Result<void, std::string> place_action(Evaluation& e, Json action, const Json& automation, const Json& event,
                                       std::uint64_t depth, const Json& capabilities) {
  // Output of a secret event must be one of the listed output types and carry the very same
  // audience. Since "event.emit" is not among those types, a secret event cannot start a chain of
  // further events.
  if (has_secret_audience(event)) {
    const std::string* type = support::json_string_member(action, "type");
    if (!action.is_object() || type == nullptr || !is_secret_output_type(*type) ||
        !support::json_equal(member_or_null(action, "audience"), member_or_null(event, "audience")))
      return std::unexpected(std::string("非公開イベントの出力先を拡張できません"));
  }
  TRY(check_automation_action(action, capabilities, e.document));
  if (support::member_equals_text(action, "type", "event.emit")) {
    Json emitted = member_or_null(action, "event");
    if (!emitted.is_object() || !is_custom_event_type(emitted))
      return std::unexpected(std::string("組込みイベントは直接発行できません"));
    // The emitted event takes the scene of the event that caused it, overwriting whatever the
    // action supplied, or null when the causing event has none.
    emitted["_scene_id"] = member_or_null(event, "_scene_id");
    TRY(charge(e.budget, AutomationCharge::enqueue_event, depth + 1));
    e.queue.push_back(QueuedEvent{std::move(emitted), depth + 1, std::nullopt});
    return {};
  }
  support::json_member_slot(action, "_automation_id") = member_or_null(automation, "id");
  // Both lists grow together, so action_depths[i] is the chain depth of actions[i].
  e.result.actions.push_back(std::move(action));
  e.result.action_depths.push_back(depth);
  return {};
}

Result<void, std::string> evaluate_gimmick(Evaluation& e, const TriggeredAutomation& triggered, const Json& event,
                                           std::uint64_t depth) {
  const Json& automation = *triggered.automation;
  // Uses the node count found at selection, so the whole tree is charged before validation,
  // whichever branches the evaluation later visits.
  TRY(charge(e.budget, AutomationCharge::condition_nodes, triggered.condition_node_count));
  // Storage handed to the call below; it must live as long as `capabilities`, which may refer to
  // it.
  Json grown;
  const Json& capabilities = effective_automation_capabilities(automation, grown);
  const Json& condition = member_or_null(automation, "condition");
  std::size_t nodes = 0;
  TRY(validation::validate_automation_condition(condition, e.document, capabilities, 0, nodes));
  // Must come before the condition is evaluated, because current() does not build anything itself.
  if (triggered.needs_condition_context) TRY(e.context.get());
  if (!TRY(evaluate_automation_condition(condition, e.context.current(), event, capabilities, e.document, 0,
                                         e.budget)))
    return {};
  const std::string* id = support::json_string_member(automation, "id");
  // Records the match before the actions are collected, so a gimmick without actions is listed
  // too. A missing id is stored as an empty string to keep one entry per match.
  e.result.matched_automation_ids.push_back(id != nullptr ? *id : std::string());
  std::vector<Json> working = TRY(collect_actions(e, automation, event, capabilities));
  for (Json& action : working) TRY(place_action(e, std::move(action), automation, event, depth, capabilities));
  return {};
}

}  // namespace

Result<AutomationEvaluation, std::string> evaluate_automations_in_domain(
    const Json& document, const Json& event, std::optional<std::vector<TriggeredAutomation>> triggered,
    std::uint64_t depth, AutomationBudget& budget, ConditionContextSource& context_source) {
  TRY(charge(budget, AutomationCharge::chain_depth, depth));
  Evaluation e{document, budget, LazyContext(context_source), {}, 0, {}};
  // The event is read where the caller holds it; the events its gimmicks emit follow in the
  // order emitted.
  const auto evaluate_event = [&](const Json& current, std::uint64_t current_depth,
                                  std::optional<std::vector<TriggeredAutomation>>& selected) -> Result<void, std::string> {
    if (!selected) {
      // The guard keeps the pending count from falling below zero. A selection given by the caller
      // skips this whole block, count included.
      if (budget.pending > 0) --budget.pending;
      // No manual id is passed, so gimmicks with a "manual.triggered" trigger are not selected
      // here.
      selected = TRY(select_triggered_automations(document, current, std::nullopt, current_depth, budget));
    }
    for (const TriggeredAutomation& gimmick : *selected)
      if (auto done = evaluate_gimmick(e, gimmick, current, current_depth); !done)
        return std::unexpected(automation_display_name(*gimmick.automation, done.error()));
    return {};
  };
  TRY(evaluate_event(event, depth, triggered));
  while (e.next < e.queue.size()) {
    // Moved out of the queue before evaluation, because placing an "event.emit" action may grow
    // the vector and invalidate a reference into it. If the first event emits A and B, and A emits
    // C, the order is A, B, C with C one level deeper.
    QueuedEvent entry = std::move(e.queue[e.next++]);
    TRY(evaluate_event(entry.event, entry.depth, entry.triggered));
  }
  // A member is not moved implicitly on return, so without std::move the lists would be copied.
  return std::move(e.result);
}

}  // namespace vornakel::automation
