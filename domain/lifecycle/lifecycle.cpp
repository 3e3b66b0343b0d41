/*
 * Takes a member out of a session: their cue, possession and leases go, their record stays but is
 * marked disconnected, and an open session pauses once nobody is connected. leave_session finds
 * the member by identity and leave_session_as does the work, ending with a higher state_revision
 * and a short answer.
 */
#include "domain/lifecycle/lifecycle.hpp"

#include "domain/automation/session_clocks.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

DomainResult<Json> leave_session(Json& state, std::string_view identity_id, std::int64_t now,
                                 support::RandomSource& random) {
  return leave_session_as(state, *TRY(find_member_participant(state, identity_id)), now, random);
}

DomainResult<Json> leave_session_as(Json& state, const Json& member, std::int64_t now, support::RandomSource& random) {
  // The id is taken before anything is written: the record may be read where it stands.
  std::string id = *TRY(require_string_field(member, "id"));
  remove_performance_cue_recipient(state, id);
  entry_for_write(state, "participants", id);
  Json& record = state["participants"][id];
  record["connected"] = false;
  record["ready"] = false;
  release_possession_and_return(state, id, random);
  remove_leases_of_participant(state, id);

  bool someone_connected = false;
  for (const auto& [key, other] : member_or_null(state, "participants").items())
    someone_connected = someone_connected || member_is_true(other, "connected");
  // The leaver was marked disconnected above and so doesn't count. Asking for "open" keeps a later
  // leave from an already paused session from raising state_epoch again.
  if (!someone_connected && member_equals_text(state, "status", "open")) {
    TRY(pause_session_playback(state, now));
    bump_state_counter(state, "state_epoch");
    cancel_pending_dice_jobs(state, now);
    member_for_write(state, "status") = "paused";
    // Pausing drops the leases of everyone, not just the leaver's.
    member_for_replace(state, "leases");
    state["leases"] = Json::object();
  }
  bump_state_counter(state, "state_revision");
  Json answer = Json::object();
  auto& members = answer.get_ref<Json::object_t&>();
  // The id may be moved now because no later step reads it.
  members.emplace("participant_id", std::move(id));
  members.emplace("status", member_or_null(state, "status"));
  return answer;
}

}  // namespace vornakel::domain
