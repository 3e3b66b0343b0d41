/*
 * Picks the gimmicks of a document that an event triggers and returns them in run order, and
 * builds the name shown in front of their errors. Selection walks all entries, filters each by its
 * trigger and audience, then measures the condition tree of those that pass without evaluating it.
 * Budget is charged along the way, so a large document can fail here before any gimmick runs. The
 * result points into the document rather than copying from it, together with the node count and
 * context need that evaluation uses later.
 */
#include "automation/automation_selection.hpp"

#include <algorithm>

#include "automation/secret_audience.hpp"
#include "automation/condition_tree.hpp"
#include "support/utf8.hpp"

namespace vornakel::automation {
namespace {

using support::json_member;
using support::member_or_null;

// The view points into the JSON string, so it is valid only while the automation is unchanged.
// Without an id it is empty, which sorts first among equal priorities.
std::string_view id_of(const Json& automation) {
  const std::string* id = support::json_string_member(automation, "id");
  return id ? std::string_view(*id) : std::string_view();
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Counts decoded characters, not bytes, so the cut does not split a valid multi-byte character.
  // A byte that does not decode is stepped over and counts as one.
  for (std::size_t n = 0; n < count && pos < text.size(); ++n)
    if (!support::utf8_decode_next(text, pos)) ++pos;
  return std::string(text.substr(0, pos));
}

// The defaults describe a public event, which is what an event without an audience scope gets.
struct EventScope {
  bool is_public = true;
  bool owner_scoped = false;
};

EventScope scope_of(const Json& event) {
  const std::string* scope = support::json_string_member(member_or_null(event, "audience"), "scope");
  if (!scope || *scope == "all") return {};
  // Any scope text other than "all" makes the event non-public; "owner" additionally requires the
  // owners to match.
  return {false, *scope == "owner"};
}

// Whether the entry passes the trigger filters of the event (steps 2 to 7).
bool triggered_by(const Json& entry, const Json& event, EventScope scope, bool manual_mode,
                  const std::optional<std::string>& manual_id) {
  if (support::json_bool_member(entry, "enabled") == false) return false;
  const Json& trigger = member_or_null(entry, "trigger");
  const Json& type = member_or_null(trigger, "type");
  const std::string* type_text = support::json_string(type);
  // Manual and ordinary triggers exclude each other: a manual run selects just the gimmick whose
  // id was given, and any other run skips manual triggers. Reading *manual_id is valid because
  // manual mode is set only when the id is present.
  if (type_text && *type_text == "manual.triggered") {
    if (!manual_mode) return false;
    const std::string* id = support::json_string_member(entry, "id");
    if (!id || *id != *manual_id) return false;
  } else if (manual_mode) {
    return false;
  }
  if (!support::json_equal(type, member_or_null(event, "type"))) return false;
  // A trigger without a label accepts any label in the payload; the same holds for object_id
  // below.
  const Json& label = member_or_null(trigger, "label");
  if (!label.is_null() &&
      !support::json_equal(label, member_or_null(member_or_null(event, "payload"), "label")))
    return false;
  if (!scope.is_public) {
    if (!support::json_equal(member_or_null(entry, "audience"), member_or_null(event, "audience")))
      return false;
    if (scope.owner_scoped &&
        !support::json_equal(member_or_null(entry, "owner"), member_or_null(event, "owner")))
      return false;
  }
  const Json& object_id = member_or_null(trigger, "object_id");
  if (!object_id.is_null() && !support::json_equal(object_id, member_or_null(event, "object_id"))) return false;
  return true;
}

std::uint64_t action_count(const Json& entry) {
  const Json* actions = json_member(entry, "actions");
  return actions && actions->is_array() ? actions->size() : 0;
}

}  // namespace

std::int64_t automation_priority(const Json& automation) {
  const Json* priority = json_member(automation, "priority");
  if (!priority || !priority->is_number_integer()) return 0;
  return support::json_i64(*priority).value_or(0);
}

std::string automation_display_name(const Json& automation, std::string_view message) {
  const std::string* name = support::json_string_member(automation, "title");
  if (!name) name = support::json_string_member(automation, "name");
  if (!name) name = support::json_string_member(automation, "id");
  std::string shown = name ? first_characters(*name, max_display_name_characters) : "名前のないギミック";
  return "ギミック「" + shown + "」: " + std::string(message);
}

Result<std::vector<TriggeredAutomation>, std::string> select_triggered_automations(
    const Json& document, const Json& event, const std::optional<std::string>& manual_automation_id,
    std::uint64_t chain_depth, AutomationBudget& budget) {
  TRY(charge_budget(budget, AutomationCharge::chain_depth, chain_depth));
  const std::string* event_type = support::json_string_member(event, "type");
  // Refuses a manual id paired with another event type before any entry is scanned.
  if (manual_automation_id && (!event_type || *event_type != "manual.triggered"))
    return std::unexpected("手動実行イベントが不正です");
  EventScope scope = scope_of(event);
  // Limits manual mode to the start of the chain: at depth 1 or more the id is ignored and manual
  // triggers no longer match.
  bool manual_mode = manual_automation_id && chain_depth == 0;
  std::vector<TriggeredAutomation> selected;
  const Json* automations = json_member(document, "automations");
  // A document without an automations object gives an empty selection, not an error.
  if (!automations || !automations->is_object()) return selected;
  for (const auto& [key, entry] : automations->items()) {
    // Charged before the filters, so disabled and non-matching entries cost a scan as well.
    if (auto scanned = charge_budget(budget, AutomationCharge::rule_scan); !scanned)
      return std::unexpected(automation_display_name(entry, scanned.error()));
    if (!triggered_by(entry, event, scope, manual_mode, manual_automation_id)) continue;
    if (auto counted = charge_budget(budget, AutomationCharge::configured_actions, action_count(entry)); !counted)
      return std::unexpected(automation_display_name(entry, counted.error()));
    // Starts again at 0 for each gimmick, so the node limit applies per condition tree while the
    // budget adds up over all of them.
    std::uint64_t nodes = 0;
    auto shape = check_condition_tree_shape(member_or_null(entry, "condition"), 0, nodes, budget);
    if (!shape) return std::unexpected(automation_display_name(entry, shape.error()));
    selected.push_back({nodes, &entry, *shape});
  }
  // Lower priority runs first, then ids in byte order, and a full tie keeps document order. For
  // example "b" with 5, "z" with 0 and "a" with 5 run as z, a, b.
  std::stable_sort(selected.begin(), selected.end(), [](const TriggeredAutomation& a, const TriggeredAutomation& b) {
    std::int64_t pa = automation_priority(*a.automation);
    std::int64_t pb = automation_priority(*b.automation);
    if (pa != pb) return pa < pb;
    return id_of(*a.automation) < id_of(*b.automation);
  });
  return selected;
}

}  // namespace vornakel::automation
