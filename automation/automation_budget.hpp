#pragma once
// The processing budget of one gimmick run: everything one event causes is bounded by these
// counters, so a world document cannot loop, flood the session with events or spend unbounded
// time in conditions and Lua.
#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace vornakel::automation {

struct AutomationBudget {
  std::uint64_t events = 0;
  std::uint64_t pending = 0;
  std::uint64_t peak_pending = 0;
  std::uint64_t rule_scans = 0;
  std::uint64_t condition_nodes = 0;
  std::uint64_t actions = 0;
  std::uint64_t lua_calls = 0;
  bool limit_hit = false;
};

enum class AutomationCharge {
  chain_depth,
  enqueue_event,
  rule_scan,
  condition_nodes,
  execute_action,
  configured_actions,
  lua_call
};

// In code order (0 to 7).
enum class AutomationLimit : std::uint8_t {
  chain_depth,
  events,
  pending,
  rule_scans,
  condition_nodes,
  actions,
  configured_actions,
  lua_calls
};

// The counters after the charge, or the limit that refused it; `budget` itself is not changed.
Result<AutomationBudget, AutomationLimit> charge_automation_budget(const AutomationBudget& budget,
                                                                   AutomationCharge charge, std::uint64_t argument = 0);
// Sets `limit_hit` and gives "ギミックの処理上限を超えました（{label}: {shown limit}）".
std::string automation_limit_message(AutomationBudget& budget, AutomationLimit limit);
// Charges and stores the counters back; on refusal the limit message.
Result<void, std::string> charge_budget(AutomationBudget& budget, AutomationCharge charge, std::uint64_t argument = 0);
inline Result<void, std::string> charge_lua_call_budget(AutomationBudget& budget) {
  return charge_budget(budget, AutomationCharge::lua_call);
}

}  // namespace vornakel::automation
