#pragma once
// What a gimmick run leaves besides its actions' changes: the error shown to the participant who
// caused it (only game masters see what went wrong), the run's timings, and the session's
// automation log, which never holds more than 500 entries.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/automation_budget.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/automation/automation_selections.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

inline constexpr std::size_t max_automation_log_entries = 500;
inline constexpr std::string_view automation_generic_message =
    "ギミックを安全に実行できませんでした。GMに確認してください";

// One per gimmick run (a timeline step shares one with its follow-up runs).
struct AutomationRunDiagnostics {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  double context_ms = 0.0;
  std::uint64_t context_count = 0;
  EvaluationTiming action_timings;
  bool active = false;
};

// Not finite: 0; else limited to 0..10^12 and rounded to three decimals, halves away from zero.
double round_automation_ms(double ms);
// Milliseconds from `started` to now on the monotonic clock (0 when the clock reads earlier).
double elapsed_automation_ms(std::chrono::steady_clock::time_point started);

DomainError automation_error_for_viewer(const Json& actor, std::string_view message, bool limit);
// Wraps the error of an action, an enter action or a guard: "ギミック「{name}」: {message}" under the
// error's own code for a viewer who sees the detail.
DomainError automation_failure_error(const Json& state, const Json& actor, const Json& context,
                                     const DomainError& error, bool limit);
DomainError automation_evaluation_error(const std::optional<DomainError>& slot, std::string_view message,
                                        const Json& actor, bool limit);

// Time on the monotonic clock from `started` to now (0 when the clock reads earlier).
std::chrono::nanoseconds automation_time_since(std::chrono::steady_clock::time_point started);
// Counts one action of the type that took `elapsed`.
void record_action_wall_time(AutomationRunDiagnostics& diagnostics, std::string_view action_type,
                             std::chrono::nanoseconds elapsed);
// The diagnostics entry of a run that took `elapsed_ms` (already rounded).
Json automation_diagnostics_entry(const AutomationRunDiagnostics& diagnostics, const Json& event, std::int64_t now,
                                  const std::optional<std::string>& source_message_id,
                                  const automation::AutomationBudget& budget, double elapsed_ms);
// Appends at most one entry: none for a run that was never active or whose message id is too long.
void record_automation_diagnostics(const AutomationRunDiagnostics& diagnostics, Json& state, const Json& event,
                                   std::int64_t now, const std::optional<std::string>& source_message_id,
                                   const automation::AutomationBudget& budget);
// Every writer of "automation_logs" goes through here: an array of at most 500 entries, newest last.
void append_automation_logs(Json& state, Json entry);

}  // namespace vornakel::domain
