/*
 * Keeps the counters of a gimmick run within fixed limits. `charge_automation_budget` computes the
 * counters after a charge or names the limit that refuses it, and `charge_budget` wraps it,
 * storing the new counters or turning the refusal into a message. The counters live in the
 * caller's `AutomationBudget`, so the same one must be passed for the whole run.
 */
#include "automation/automation_budget.hpp"

#include <algorithm>

namespace vornakel::automation {
namespace {

constexpr std::uint64_t max_chain_depth = 3;
constexpr std::uint64_t max_events = 256;
constexpr std::uint64_t max_pending = 128;
constexpr std::uint64_t max_rule_scans = 16'384;
constexpr std::uint64_t max_condition_nodes = 32'768;
constexpr std::uint64_t max_actions = 128;
constexpr std::uint64_t max_configured_actions = 128;
constexpr std::uint64_t max_lua_calls = 32;

struct LimitText {
  const char* label;
  std::uint64_t shown;
};

// Indexed by the numeric value of `AutomationLimit`, so rows must keep the enum's order and a new
// limit needs a row here. The depth row shows 4 because depths 0 to 3 are accepted, which makes
// four levels.
constexpr LimitText limit_texts[] = {
    {"イベントの連鎖段数", 4},
    {"イベント数", max_events},
    {"待機中のイベント数", max_pending},
    {"確認したギミック数", max_rule_scans},
    {"条件の確認数", max_condition_nodes},
    {"実行する処理数（イベント発行を含む）", max_actions},
    {"設定する処理数（イベント発行を含む）", max_configured_actions},
    {"Luaの呼び出し回数", max_lua_calls},
};

}  // namespace

Result<AutomationBudget, AutomationLimit> charge_automation_budget(const AutomationBudget& budget,
                                                                   AutomationCharge charge, std::uint64_t argument) {
  AutomationBudget next = budget;
  switch (charge) {
    case AutomationCharge::chain_depth:
      if (argument > max_chain_depth) return std::unexpected(AutomationLimit::chain_depth);
      break;
    case AutomationCharge::enqueue_event:
      if (argument > max_chain_depth) return std::unexpected(AutomationLimit::chain_depth);
      if (budget.events >= max_events) return std::unexpected(AutomationLimit::events);
      if (budget.pending >= max_pending) return std::unexpected(AutomationLimit::pending);
      next.events += 1;
      // No charge lowers `pending`, so a decrease has to be made on the struct itself. `events`
      // counts the whole run, and `peak_pending` keeps the highest value reached.
      next.pending += 1;
      next.peak_pending = std::max(next.peak_pending, next.pending);
      break;
    case AutomationCharge::rule_scan:
      if (budget.rule_scans >= max_rule_scans) return std::unexpected(AutomationLimit::rule_scans);
      next.rule_scans += 1;
      break;
    case AutomationCharge::condition_nodes:
      // Comparing with what is left avoids a sum that could overflow, and the first test keeps the
      // unsigned subtraction from wrapping. With 32,760 used, 8 more nodes pass and 9 are refused.
      if (budget.condition_nodes > max_condition_nodes || argument > max_condition_nodes - budget.condition_nodes)
        return std::unexpected(AutomationLimit::condition_nodes);
      next.condition_nodes += argument;
      break;
    case AutomationCharge::execute_action:
      if (budget.actions >= max_actions) return std::unexpected(AutomationLimit::actions);
      next.actions += 1;
      break;
    case AutomationCharge::configured_actions:
      // Checks the size of one configured set and stores nothing, so separate calls do not add up.
      if (argument > max_configured_actions) return std::unexpected(AutomationLimit::configured_actions);
      break;
    case AutomationCharge::lua_call:
      if (budget.lua_calls >= max_lua_calls) return std::unexpected(AutomationLimit::lua_calls);
      next.lua_calls += 1;
      break;
  }
  return next;
}

std::string automation_limit_message(AutomationBudget& budget, AutomationLimit limit) {
  budget.limit_hit = true;
  const LimitText& text = limit_texts[static_cast<std::size_t>(limit)];
  return std::string("ギミックの処理上限を超えました（") + text.label + ": " + std::to_string(text.shown) + "）";
}

Result<void, std::string> charge_budget(AutomationBudget& budget, AutomationCharge charge, std::uint64_t argument) {
  auto charged = charge_automation_budget(budget, charge, argument);
  if (!charged) return std::unexpected(automation_limit_message(budget, charged.error()));
  // Reached only on success, so a refused charge leaves the counters as they were. A `limit_hit`
  // set earlier survives the copy, and it does not by itself stop later charges.
  budget = *charged;
  return {};
}

}  // namespace vornakel::automation
