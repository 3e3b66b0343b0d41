/*
 * Changes participant records on command: update_participant sets a role or a name,
 * kick_participant marks a record as removed but keeps it in the state. Rights are checked before
 * the record's members are written. Afterwards what hangs on the record is brought into step:
 * leases, then voice channels, then items. The answer carries the participant's id alone.
 */
#include "domain/participants/participant_updates.hpp"

#include "domain/participants/item_commands.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// {"participant_id"}, built member by member.
Json participant_answer(std::string id) {
  Json answer = Json::object();
  answer.get_ref<Json::object_t&>().emplace("participant_id", std::move(id));
  return answer;
}

}  // namespace

DomainResult<Json> update_participant(Json& state, const Json& actor,
                                      const PayloadReading<protocol::ParticipantUpdate>& payload) {
  const protocol::ParticipantUpdate& read = *TRY(payload.checked());
  const std::string& target_id = read.participant_id;
  // Holds the role as it was before this command; the lease rule below compares with it after the
  // record has been rewritten.
  const ParticipantLookup target = TRY(find_participant_by_id(state, target_id));
  const bool actor_is_owner = participant_is_owner(state, actor).is_owner;
  if (!actor_is_owner) {
    const std::string* actor_id = TRY(require_string_field(actor, "id"));
    if (*actor_id != target_id) return std::unexpected(domain_error("FORBIDDEN", "参加者を更新できません"));
  }
  entry_for_write(state, "participants", target_id);
  Json& record = state["participants"][target_id];
  // The role is settled before the name, so a refused role leaves the name unwritten too.
  if (payload.given<&protocol::ParticipantUpdate::role>()) {
    if (!actor_is_owner)
      return std::unexpected(domain_error("FORBIDDEN", "セッションの所有者だけが役割を管理できます"));
    const ParticipantRole role = parse_role(read.role.value);
    if (role == ParticipantRole::none) return std::unexpected(domain_error("INVALID_ROLE", "不正な役割です"));
    if (record.is_object()) record["role"] = role_name(role);
    // The capability sync drops leases only when a list changes, and pl and spectator should both
    // hold an empty one: a move from pl to spectator loses its leases by this call, not by the
    // sync.
    if (role != target.role)
      remove_leases_of_participant(state, target_id);
  }
  if (payload.given<&protocol::ParticipantUpdate::display_name>() && record.is_object()) record["display_name"] = sanitize_display_name(read.display_name.value);
  // Runs after the role is stored, because the list is derived from the record's own role.
  sync_participant_capabilities(state);
  refresh_voice_state(state);
  TRY(reclaim_items_of_departing_participant(state));
  return participant_answer(target_id);
}

DomainResult<Json> kick_participant(const CommandContext& context, const protocol::ParticipantRef* payload, bool ban) {
  Json& state = context.state;
  // Any gm may kick, owner or not; the owner as a target is refused further down.
  if (participant_is_owner(state, context.participant).role != ParticipantRole::gm)
    return std::unexpected(domain_error("FORBIDDEN", "管理権限が必要です"));
  std::string target_id =
      *TRY(require_text(payload != nullptr ? &payload->participant_id : nullptr, "participant_id"));
  const ParticipantLookup target = TRY(find_participant_by_id(state, target_id));
  if (target.is_owner) return std::unexpected(domain_error("FORBIDDEN", "セッションの所有者は除外できません"));
  // Found above, where it stands (no null).
  Json& record = *existing_entry_for_write(state, "participants", target_id);
  if (record.is_object()) {
    record["removed"] = true;
    record["connected"] = false;
    // A ban sets both flags, and participant_exclusion looks at banned first.
    if (ban) record["banned"] = true;
  }
  remove_leases_of_participant(state, target_id);
  refresh_voice_state(state);
  TRY(reclaim_items_of_departing_participant(state));
  return participant_answer(std::move(target_id));
}

}  // namespace vornakel::domain
