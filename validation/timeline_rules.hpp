#pragma once
// Rules of "timeline.start" actions: step count, times, order, one plain action per step and
// the setting that shows a step in step with the previous time's screen effect.
#include <span>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_timeline_steps = 128;
inline constexpr std::uint64_t max_timeline_at_ms = 86'400'000;

// The action itself, then for a timeline the action of every step in step order. The pointers
// point into `action`.
Result<std::vector<const Json*>, std::string> validate_timeline(const Json& action);
RuleResult validate_timeline_display_sync(const Json& action);
// The asset id of the one screen effect that a time group plays.
Result<std::string, std::string> check_timeline_display_alignment(std::span<const Json* const> group);

}  // namespace vornakel::validation
