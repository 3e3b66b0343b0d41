#pragma once
// What one event of a gimmick run has to do: which triggered gimmicks hold their condition, the
// actions they contribute (configured ones, then their world script's), and the custom events
// they emit, which are evaluated in the same call one chain level deeper, breadth first. Nothing
// in the session changes here; the run's budget is charged and the condition context is asked
// for on first need.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/automation_budget.hpp"
#include "automation/automation_selection.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::automation {

// Gives the condition context of the evaluation's session; asked at most once per evaluation.
class ConditionContextSource {
 public:
  virtual ~ConditionContextSource() = default;
  virtual Result<Json, std::string> provide_condition_context() = 0;
  // The two halves of provide_condition_context, for a context taken where the evaluation first
  // needs it and built only when it is first read: a world script may read none of it. Taken at
  // most once per evaluation, and read after it was taken.
  virtual void take_condition_context() {}
  virtual Result<Json, std::string> read_condition_context() { return provide_condition_context(); }
  // The context's "variables" alone, where they can be had without building the rest (none
  // otherwise): all a script's `state.get` reads. After the context was taken.
  virtual std::optional<Json> read_condition_variables() { return std::nullopt; }
};

struct AutomationEvaluation {
  // Each a copy carrying "_automation_id"; "event.emit" actions are never among them.
  std::vector<Json> actions;
  std::vector<std::uint64_t> action_depths;
  std::vector<Json> logs;
  std::vector<std::string> matched_automation_ids;
};

inline constexpr std::size_t max_evaluation_logs = 128;

// `triggered` is the selection for `event`; when absent the evaluation selects itself.
Result<AutomationEvaluation, std::string> evaluate_automations_in_domain(
    const Json& document, const Json& event, std::optional<std::vector<TriggeredAutomation>> triggered,
    std::uint64_t depth, AutomationBudget& budget, ConditionContextSource& context_source);

}  // namespace vornakel::automation
