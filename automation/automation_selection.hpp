#pragma once
// Which gimmicks an event triggers, in their run order, and the display name that goes in
// front of a gimmick's error messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation_budget.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::automation {

inline constexpr std::size_t max_display_name_characters = 120;

struct TriggeredAutomation {
  std::uint64_t condition_node_count = 0;
  // The gimmick's entry in the document; valid while the document is unchanged.
  const Json* automation = nullptr;
  bool needs_condition_context = false;
};

// Charges the budget (chain depth, one rule scan per visited entry, the configured actions and
// the condition shape of each triggered gimmick). The manual automation id is given for the
// first event of a manual run only.
Result<std::vector<TriggeredAutomation>, std::string> select_triggered_automations(
    const Json& document, const Json& event, const std::optional<std::string>& manual_automation_id,
    std::uint64_t chain_depth, AutomationBudget& budget);

// "ギミック「{display name}」: {message}"; the name is the title, else the name, else the id,
// else "名前のないギミック", cut to 120 characters.
std::string automation_display_name(const Json& automation, std::string_view message);

// `priority` as the run order reads it: an integer within signed 64 bits, else 0.
std::int64_t automation_priority(const Json& automation);

}  // namespace vornakel::automation
