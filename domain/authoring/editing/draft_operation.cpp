/*
 * Runs one draft command from rights check to commit. The caller's draft is only read until the
 * last assignment, so each early return through TRY or an error leaves it as it was. Edits, undo
 * and redo, and lease commands all change the same working copy and share one acknowledgement
 * format. The draft's operations map ties the calls together: a command that succeeded leaves its
 * record there, and a later call with the same actor and id is answered from it.
 */
#include "domain/authoring/editing/draft_operation.hpp"

#include <string>
#include <vector>

#include "domain/authoring/editing/edit_batch.hpp"
#include "domain/authoring/editing/history.hpp"
#include "domain/authoring/editing/lease_commands.hpp"
#include "domain/authoring/editing/undo_redo.hpp"
#include "domain/session/admission/admission.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/leases/leases.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

bool may_edit(const Json& draft, std::string_view actor) {
  // The owner needs no entry in the editors list. When that list is no array, the owner alone may
  // edit.
  if (member_equals_text(draft, "owner", actor)) return true;
  const Json& editors = member_or_null(draft, "editors");
  if (!editors.is_array()) return false;
  for (const Json& editor : editors)
    if (const std::string* text = support::json_string(editor); text != nullptr && *text == actor) return true;
  return false;
}

// Drafts only hold timed leases; anything else left in the map is dropped with the lapsed ones.
void prune_leases(Json& draft, std::int64_t now) {
  Json& leases = draft["leases"];
  if (!leases.is_object()) {
    leases = Json::object();
    return;
  }
  // Keys are gathered first and erased afterwards, because erasing inside the loop would
  // invalidate its iterator.
  std::vector<std::string> gone;
  for (const auto& [key, lease] : leases.items()) {
    auto expiry = lease_expiry(lease);
    // A lease goes when its expiry can't be read, is absent or has been reached: with now at 1000,
    // an expiry of 1000 is dropped and 1001 stays.
    if (!expiry || !*expiry || **expiry <= now) gone.push_back(key);
  }
  for (const std::string& key : gone) leases.erase(key);
}

}  // namespace

Json draft_participant(std::string_view actor) {
  return Json{{"id", actor}, {"identity_id", actor}, {"role", "gm"},
              {"capabilities", Json::array({"session_editor", "source_editor"})}};
}

DomainResult<Json> apply_draft_operation(Json& draft, std::string_view actor, const Json& command, std::int64_t now,
                                         support::RandomSource& random) {
  if (!may_edit(draft, actor)) return std::unexpected(domain_error("FORBIDDEN", "Draftの編集権限が必要です"));
  const std::string operation_id = *TRY(require_string_field(command, "operation_id"));
  // Operation op7 of actor u1 is filed as "u1:op7", so op7 sent by u2 is a separate operation.
  const std::string key = std::string(actor) + ":" + operation_id;
  // Looked up before the preconditions are checked: a repeated command still carries those of its
  // first run, which that run may itself have made stale.
  if (const Json* recorded = support::json_member(member_or_null(draft, "operations"), key)) {
    if (!support::json_equal(member_or_null(*recorded, "command"), command))
      return std::unexpected(domain_error("OPERATION_MISMATCH", "操作IDが再利用されています"));
    return member_or_null(*recorded, "ack");
  }
  // Checked against the draft as it stands, before pruning and before the copy is made.
  TRY(check_operation_preconditions(draft, command));

  Json work = draft;
  prune_leases(work, now);
  if (!member_or_null(work, "redo").is_object()) work["redo"] = Json::object();
  const std::string type = *TRY(require_string_field(command, "type"));
  const Json participant = draft_participant(actor);
  const Json& payload = member_or_null(command, "payload");

  Json result;
  if (type == "edit.batch")
    result = TRY(apply_edit_batch(work, actor, payload, participant, now, random));
  else if (type == "edit.undo" || type == "edit.redo")
    result = TRY(apply_undo_redo(work, actor, type == "edit.redo", participant, now));
  else if (type == "lease.acquire" || type == "lease.renew" || type == "lease.release")
    result = TRY(handle_lease_command_with(work, participant, type, payload, now, random));
  else
    return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応の制作コマンドです"));

  // Lease commands report the present revision without raising it, so taking or renewing a lease
  // doesn't count as a change of the draft.
  const std::uint64_t revision =
      type.starts_with("lease.") ? read_counter(member_or_null(work, "draft_revision")) : bump_json_counter(work, "draft_revision");
  Json ack{{"operation_id", operation_id}, {"draft_revision", revision}, {"result", std::move(result)}};
  Json& operations = work["operations"];
  if (!operations.is_object()) operations = Json::object();
  // The whole command is kept because a replay is compared with it. The record is part of the
  // working copy, so it is stored together with the change it describes; a failed command leaves
  // none, and its id can be sent again with other content.
  operations[key] = Json{{"command", command}, {"ack", ack}, {"at", time_value(now)}};
  draft = std::move(work);
  return ack;
}

}  // namespace vornakel::domain
