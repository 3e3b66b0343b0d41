#include "domain/automation/automation_preview.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "domain/automation/automation_actions.hpp"
#include "domain/automation/automation_execution.hpp"
#include "domain/automation/manual_automation.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

constexpr const char* view_collections[] = {"objects",    "items",   "characters",    "handouts",  "audio",
                                            "animations", "effects", "presentations", "timelines", "participants"};

std::size_t array_size(const Json& value) { return value.is_array() ? value.size() : 0; }
std::size_t object_size(const Json& value) { return value.is_object() ? value.size() : 0; }

Json change(std::string_view collection, std::string_view id, const Json& before, const Json& after) {
  return Json{{"collection", collection}, {"id", id}, {"before", before}, {"after", after}};
}

Json failure_report(const DomainError& error) {
  return Json{{"ok", false}, {"changes", Json::array()}, {"logs", Json::array()}, {"error", domain_error_json(error)}};
}

// The changes of what the member sees, key by key, from the view before a run to the one after.
void add_view_changes(Json& changes, const Json& before, const Json& after) {
  for (const char* key : view_collections) {
    const Json& old_side = member_or_null(before, key);
    const Json& new_side = member_or_null(after, key);
    std::set<std::string> ids;
    for (const Json* side : {&old_side, &new_side})
      if (side->is_object())
        for (const auto& [id, value] : side->items()) ids.insert(id);
    for (const std::string& id : ids) {
      const Json& a = member_or_null(old_side, id);
      const Json& b = member_or_null(new_side, id);
      if (!support::json_equal(a, b)) changes.push_back(change(key, id, a, b));
    }
  }
  for (const char* member : {"active_scene_id", "status"}) {
    const Json& a = member_or_null(before, member);
    const Json& b = member_or_null(after, member);
    if (!support::json_equal(a, b)) changes.push_back(change("session", member, a, b));
  }
}

// The state's members that the parts of a view the report compares never read: the logs (a
// run's own are viewed apart), the variables (compared apart), the dice jobs, the receipts and
// the counters kept beside them, and the edit history and redo stacks. In key order.
constexpr std::string_view unviewed_members[] = {
    "_browser_physics_revision", "automation_logs", "dice_jobs", "history",
    "last_persisted_at", "operations", "outbox", "participant_operation_revisions",
    "redo", "state_revision", "variables", "voice_revision"};
static_assert(std::ranges::is_sorted(unviewed_members));

bool unviewed(std::string_view key) { return std::ranges::binary_search(unviewed_members, key); }

// The lengths of the lists a run appends to without notice that a view reads.
struct AppendedLists {
  std::size_t messages = 0;
  std::size_t audit = 0;
  std::size_t cues = 0;
};

AppendedLists appended_lists(const Json& state) {
  return {array_size(member_or_null(state, "messages")), array_size(member_or_null(state, "audit")),
          array_size(member_or_null(state, "performance_cues"))};
}

// Whether the run may have written anything the compared parts of a view are built from: any
// member but those above its writers handed out, the document, the chat or the cues grown, or a
// record of a publication added to the audit trail (of which a view reads nothing else).
bool run_wrote_viewed_members(const Json& state, const StateWriteNotes& notes, const AppendedLists& before) {
  if (const StateWriteNotes::Written* written = notes.on(state)) {
    if (written->document || !written->document_entries.empty()) return true;
    for (const std::string& key : written->replaced)
      if (!unviewed(key)) return true;
    for (const auto& [key, entries] : written->entries)
      if (!unviewed(key)) return true;
  }
  const AppendedLists now = appended_lists(state);
  if (now.messages != before.messages || now.cues != before.cues || now.audit < before.audit) return true;
  const Json& audit = member_or_null(state, "audit");
  for (std::size_t i = before.audit; i < now.audit; ++i)
    if (member_equals_text(audit[i], "kind", "handout.publish")) return true;
  return false;
}

}  // namespace

Json strip_internal_event_keys(Json event) {
  if (event.is_object())
    for (auto it = event.begin(); it != event.end();)
      it = it.key().starts_with("_") ? event.erase(it) : std::next(it);
  return event;
}

DomainResult<Json> collect_run_logs(Json& work, std::size_t logs_before, std::string_view identity,
                                    KeptMessageIds* message_ids) {
  // The run's own entries are the ones appended to the stored list; they are viewed alone, since
  // the first n entries of the filtered whole list would show older entries in place of hidden
  // new ones. They stand in for the stored list while the view is built.
  Json* stored = support::json_member(work, "automation_logs");
  if (stored == nullptr || array_size(*stored) <= logs_before) return Json::array();
  Json whole = std::move(*stored);
  Json appended = Json::array();
  for (std::size_t i = logs_before; i < whole.size(); ++i) appended.push_back(whole[i]);
  *stored = std::move(appended);
  DomainResult<Json> viewed = project_automation_logs_for_participant(work, identity, message_ids);
  *stored = std::move(whole);
  if (!viewed) return std::unexpected(viewed.error());
  return viewed->is_array() ? std::move(*viewed) : Json::array();
}

DomainResult<Json> preview_automation_event(Json& state, std::string_view identity, const Json& event,
                                            std::int64_t now_ms) {
  const Json actor = *TRY(find_member_participant(state, identity));
  const RoleReading role = participant_role(actor, true);
  if (role.role != ParticipantRole::gm) return std::unexpected(domain_error("FORBIDDEN", "制作編集権限が必要です"));
  if (!role.source_editor) return std::unexpected(domain_error("FORBIDDEN", "制作ソースの読取権限が必要です"));

  const std::size_t logs_before = array_size(member_or_null(state, "automation_logs"));
  const std::uint64_t dice_before = object_size(member_or_null(state, "dice_jobs"));
  const Json cleaned = strip_internal_event_keys(event);
  const bool sees_variables = participant_has_capability(actor, "source_editor");
  // The one refusal a view of the member meets past finding them, read before the run as the
  // view before it would be.
  const DomainResult<const std::string*> viewer_id = require_string_field(actor, "id");
  const AppendedLists appended = appended_lists(state);

  // The run works on the state itself and is put back once its changes are read; the notes hear
  // what it wrote.
  const StateWriteNotes notes{std::span<const std::string_view>{}};
  std::optional<StateRollback> rollback(std::in_place, state, true, true, StateRollback::Compared::nothing);
  Json& work = state;

  DomainResult<void> run{};
  if (member_equals_text(cleaned, "type", "manual.triggered")) {
    const Json& automation_id = member_or_null(member_or_null(cleaned, "payload"), "automation_id");
    // The author asks about a gimmick of their own draft: one it doesn't hold is named, where a
    // session's manual run refuses it as not runnable.
    if (const std::string* id = support::json_string(automation_id);
        id != nullptr && !id->empty() &&
        support::json_member(member_or_null(member_or_null(state, "document"), "automations"), *id) == nullptr)
      return std::unexpected(domain_error("NOT_FOUND", "仕掛けが見つかりません: " + *id));
    const Json payload{{"automation_id", automation_id}, {"confirmed", true}};
    if (auto result = run_manual_automation(work, actor, payload, now_ms); !result) run = std::unexpected(result.error());
  } else {
    if (auto result = run_automations_for_event(work, actor, cleaned, now_ms); !result) run = std::unexpected(result.error());
  }
  if (!run) return failure_report(run.error());
  if (!viewer_id) return std::unexpected(viewer_id.error());

  // What the member sees is compared, before the run and after it, only when the run wrote what
  // it is built from. The views compared leave out the logs (the run's own are viewed apart), the
  // chat and the asset list, none of which the report compares, and find the messages records
  // name from one index of the chat.
  const bool viewed = run_wrote_viewed_members(work, notes, appended);
  KeptMessageIds message_ids;
  const ViewParts compared{
      .asset_list = false, .message_ids = &message_ids, .automation_logs = false, .messages = false};
  Json after;
  if (viewed) after = TRY(project_session_for_participant(work, identity, compared));

  std::optional<Json> variables_change;
  if (sees_variables)
    if (const Json variables_before = rollback->found_member("variables");
        !support::json_equal(variables_before, member_or_null(work, "variables")))
      variables_change = change("state", "variables", variables_before, member_or_null(work, "variables"));

  Json logs = TRY(collect_run_logs(work, logs_before, identity, &message_ids));
  const std::uint64_t dice_after = object_size(member_or_null(work, "dice_jobs"));

  // The view before the run is built once the state is put back.
  rollback.reset();
  Json changes = Json::array();
  if (viewed) {
    // Not TRY: its value would be a copy of the whole view.
    const DomainResult<Json> before = project_session_for_participant(state, identity, compared);
    if (!before) return std::unexpected(before.error());
    add_view_changes(changes, *before, after);
  }
  if (variables_change) changes.push_back(std::move(*variables_change));

  return Json{{"ok", true},
              {"changes", std::move(changes)},
              {"logs", std::move(logs)},
              {"pending_dice_count", support::sat_sub(dice_after, dice_before)}};
}

}  // namespace vornakel::domain
