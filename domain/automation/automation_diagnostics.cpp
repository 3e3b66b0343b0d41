/*
 * Decides how much of a gimmick's failure a viewer may read, and turns a run's timings into an
 * entry of the session's "automation_logs". During a run, record_action_wall_time collects times
 * per action type and marks the diagnostics active; at the end record_automation_diagnostics
 * measures the whole run, builds the entry and appends it. A run never marked active leaves no
 * entry. The error functions do not touch the log and share one rule for who sees detail.
 */
#include "domain/automation/automation_diagnostics.hpp"

#include <algorithm>
#include <cmath>

#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_object_builder.hpp"
#include "support/utf8.hpp"

namespace vornakel::domain {

namespace {

constexpr double max_reported_ms = 1e12;
constexpr double slow_run_ms = 100.0;
// Counts the types that get a row of their own; later ones share the row "other", which makes at
// most 32 rows.
constexpr std::size_t max_timed_action_types = 31;
constexpr std::size_t action_type_characters = 64;
constexpr std::size_t trigger_characters = 160;
constexpr std::size_t max_source_message_id_bytes = 160;
constexpr std::size_t failure_name_characters = 120;

// A source editor sees the detail of every failure, a GM only that of a reached limit, and anyone
// else just the generic message.
bool sees_detail(const Json& actor, bool limit) {
  const RoleReading role = participant_role(actor, true);
  return role.source_editor || (role.role == ParticipantRole::gm && limit);
}

DomainError generic_error(bool limit) {
  return domain_error(limit ? "AUTOMATION_LIMIT" : "AUTOMATION_ERROR", automation_generic_message);
}

// Takes the first of title, name and id that is a string, cut to 120 Unicode scalars. When the
// context leads to no such entry, the fixed text for a scene start is used.
std::string failure_name(const Json& state, const Json& context) {
  const std::string* id = string_member(context, "_automation_id");
  if (id == nullptr) id = string_member(context, "_diagnostic_automation_id");
  const Json& entry = member_or_null(member_or_null(member_or_null(state, "document"), "automations"),
                                     id != nullptr ? *id : std::string());
  for (const char* key : {"title", "name", "id"})
    if (const std::string* name = string_member(entry, key))
      return std::string(support::utf8_first_scalars(*name, failure_name_characters));
  return "シーン開始";
}

}  // namespace

double round_automation_ms(double ms) {
  if (!std::isfinite(ms)) return 0.0;
  // Scaling by 1000 keeps three decimals: 12.34567 becomes 12345.67, rounds to 12346 and gives
  // 12.346. A negative time becomes 0.
  return std::round(std::clamp(ms, 0.0, max_reported_ms) * 1000.0) / 1000.0;
}

std::chrono::nanoseconds automation_time_since(std::chrono::steady_clock::time_point started) {
  const auto now = std::chrono::steady_clock::now();
  if (now <= started) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - started);
}

double elapsed_automation_ms(std::chrono::steady_clock::time_point started) {
  const auto elapsed = automation_time_since(started).count();
  // Whole seconds and the remainder are converted separately: 1,234,567,890 ns gives 1 +
  // 0.23456789 seconds, which is 1234.56789 ms.
  const double seconds = static_cast<double>(elapsed / 1'000'000'000) +
                         static_cast<double>(elapsed % 1'000'000'000) / 1e9;
  return seconds * 1000.0;
}

DomainError automation_error_for_viewer(const Json& actor, std::string_view message, bool limit) {
  if (!sees_detail(actor, limit)) return generic_error(limit);
  return domain_error(limit ? "AUTOMATION_LIMIT" : "AUTOMATION_ERROR", message);
}

// A viewer with detail keeps the error's own code; others get one of the two generic codes, so
// neither the code nor the gimmick's name reaches them.
DomainError automation_failure_error(const Json& state, const Json& actor, const Json& context,
                                     const DomainError& error, bool limit) {
  if (!sees_detail(actor, limit)) return generic_error(limit);
  return DomainError{error.code, "ギミック「" + failure_name(state, context) + "」: " + error.message};
}

DomainError automation_evaluation_error(const std::optional<DomainError>& slot, std::string_view message,
                                        const Json& actor, bool limit) {
  // A filled slot takes precedence over `message` and is shown to source editors only. Everyone
  // else, a GM included, gets the generic AUTOMATION_ERROR, whatever `limit` says.
  if (slot) return participant_role(actor, true).source_editor ? *slot : generic_error(false);
  return automation_error_for_viewer(actor, message, limit);
}

void record_action_wall_time(AutomationRunDiagnostics& diagnostics, std::string_view action_type,
                             std::chrono::nanoseconds elapsed) {
  diagnostics.active = true;
  std::string_view key = support::utf8_first_scalars(action_type, action_type_characters);
  // Types that already have a row keep it after the limit is reached; only a new type goes to
  // "other".
  if (diagnostics.action_timings.size() >= max_timed_action_types && !diagnostics.action_timings.contains(key))
    key = "other";
  const std::int64_t ns = elapsed.count();
  // The time is passed as whole seconds and leftover nanoseconds: 2.5 s becomes 2 and 500,000,000.
  record_evaluation_step(diagnostics.action_timings, key, ns / 1'000'000'000, ns % 1'000'000'000);
}

Json automation_diagnostics_entry(const AutomationRunDiagnostics& diagnostics, const Json& event, std::int64_t now,
                                  const std::optional<std::string>& source_message_id,
                                  const automation::AutomationBudget& budget, double elapsed_ms) {
  // Because the time arrives already rounded, 99.9996 ms has become 100.0 and counts as slow.
  const bool slow = elapsed_ms >= slow_run_ms;
  const std::string* type = string_member(event, "type");
  using support::JsonObjectBuilder;
  // Each member is added in key order, so each goes straight to its object's end.
  Json work = JsonObjectBuilder()
                  .add("actions", budget.actions)
                  .add("condition_nodes", budget.condition_nodes)
                  .add("events", budget.events)
                  .add("lua_calls", budget.lua_calls)
                  .add("peak_pending", budget.peak_pending)
                  .add("pending", budget.pending)
                  .add("rule_scans", budget.rule_scans)
                  .take();
  Json metrics = JsonObjectBuilder()
                     .add("actions", evaluation_timing_rows(diagnostics.action_timings))
                     .add("context_count", diagnostics.context_count)
                     .add("context_ms", round_automation_ms(diagnostics.context_ms))
                     .add("elapsed_ms", elapsed_ms)
                     .add("wall_time_warning", slow)
                     .add("work", std::move(work))
                     .take();
  JsonObjectBuilder entry;
  entry.add("at", now)
      .add("audience", JsonObjectBuilder().add("scope", "gm").take())
      .add("event", "automation.diagnostic")
      .add("level", slow ? "warn" : "info")
      .add("message", slow ? "ギミックの実行に100ms以上かかりました" : "ギミックの実行診断")
      .add("metrics", std::move(metrics));
  // Placed between "metrics" and "trigger" to keep the members in key order; without a message id
  // the key is left out rather than set to null.
  if (source_message_id) entry.add("source_message_id", *source_message_id);
  entry.add("trigger", type != nullptr ? std::string(support::utf8_first_scalars(*type, trigger_characters)) : "");
  return std::move(entry).take();
}

void record_automation_diagnostics(const AutomationRunDiagnostics& diagnostics, Json& state, const Json& event,
                                   std::int64_t now, const std::optional<std::string>& source_message_id,
                                   const automation::AutomationBudget& budget) {
  if (!diagnostics.active) return;
  // An id over the limit drops the whole entry; it is not shortened, as a cut id would no longer
  // match its message.
  if (source_message_id && source_message_id->size() > max_source_message_id_bytes) return;
  const double elapsed = round_automation_ms(elapsed_automation_ms(diagnostics.started));
  append_automation_logs(state, automation_diagnostics_entry(diagnostics, event, now, source_message_id, budget, elapsed));
}

void append_automation_logs(Json& state, Json entry) {
  Json* found = state.is_object() ? support::json_member(state, "automation_logs") : nullptr;
  // A missing or non-array log is replaced by an empty one, so the append below has an array to
  // work on.
  if (found == nullptr || !found->is_array()) {
    found = &member_for_write(state, "automation_logs");
    *found = Json::array();
  }
  Json& logs = *found;
  logs.push_back(std::move(entry));
  // The length is taken after the append, so 501 entries lose one, and a stored list of 700
  // becomes 701 and loses 201.
  if (logs.size() <= max_automation_log_entries) return;
  // The oldest entries go: the works under way keep those alone.
  cut_list_head_for_write(state, "automation_logs", logs.size() - max_automation_log_entries);
}

}  // namespace vornakel::domain
