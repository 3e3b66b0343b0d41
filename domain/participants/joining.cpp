/*
 * Admits an identity to a session or refuses it, and writes the participant record that results. A
 * join settles status and capabilities, looks for a record of the identity, counts the places
 * taken, and then writes, so a refusal adds no participant. The kind of request picks the writing:
 * a record that starts disconnected, one that is connected at once, or a known one revived under
 * its old id.
 */
#include "domain/participants/joining.hpp"

#include <utility>

#include "domain/participants/participant_upkeep.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/session_state.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

constexpr std::uint64_t default_participant_limit = 8;

// A limit that cannot be read as an unsigned number falls back to the default. Zero is readable
// and stands: with it, everyone who counts against the limit is refused, since 0 active is already
// not below 0.
std::uint64_t participant_limit(const Json& state) {
  const Json& limit = member_or_null(state, "max_participants");
  if (auto n = support::json_u64(limit)) return *n;
  return default_participant_limit;
}

Json& participants_of(Json& state) {
  Json& participants = state["participants"];
  if (!participants.is_object()) {
    member_for_replace(state, "participants");
    participants = Json::object();
  }
  return participants;
}

// The participants, made a map when they are none, for writing the entry `id`.
Json& participants_for_entry(Json& state, std::string_view id) {
  Json& participants = participants_of(state);
  entry_for_write(state, "participants", id);
  return participants;
}

// `in_step`: every record but the one written holds the capabilities its role gives, so that
// only a newcomer's own record is brought in step.
std::string write_participant_record(Json& state, const ParticipantRequest& request, std::string_view display_name,
                                     support::RandomSource& random, bool in_step) {
  // This record starts neither connected nor ready, with the display name stored as given. The
  // motion target, voice state and state revision are left alone, unlike in the two cases below.
  if (const auto* initial = std::get_if<InitialParticipant>(&request)) {
    std::string id = new_prefixed_id("participant", random);
    Json capabilities = initial->role == "gm" ? Json::array({"session_editor", "moderator", "source_editor"})
                                              : Json::array();
    participants_for_entry(state, id)[id] = Json{{"id", id},
                                      {"identity_id", initial->identity},
                                      {"display_name", display_name},
                                      {"role", initial->role},
                                      {"capabilities", std::move(capabilities)},
                                      {"connected", false},
                                      {"ready", false}};
    return id;
  }
  if (const auto* newcomer = std::get_if<NewcomerParticipant>(&request)) {
    std::string id = new_prefixed_id("participant", random);
    participants_for_entry(state, id)[id] = Json{{"id", id},
                                      {"identity_id", newcomer->identity},
                                      {"display_name", sanitize_display_name(Json(display_name))},
                                      {"role", newcomer->role},
                                      {"capabilities", Json::array()},
                                      {"connected", true},
                                      {"ready", false},
                                      {"scene_id", member_or_null(state, "active_scene_id")}};
    // The record goes in with an empty capability list, so the sync has to come after it is
    // written. When the others are known to be in step, naming the new id avoids going over all of
    // them.
    if (in_step)
      sync_named_participant_capabilities(state, {id});
    else
      sync_participant_capabilities(state);
    reset_participant_motion_target(state, id, true, random);
    refresh_voice_state(state);
    bump_state_counter(state, "state_revision");
    return id;
  }
  // The role and identity carried by the request are not read here: the record keeps its own.
  // Clearing "removed" is what makes a removed participant active again.
  const auto& returning = std::get<ReturningParticipant>(request);
  const std::string& id = returning.participant_id;
  reset_participant_motion_target(state, id, true, random);
  Json& record = participants_for_entry(state, id)[id];
  if (!record.is_object()) record = Json::object();
  record["connected"] = true;
  record["removed"] = false;
  record["display_name"] = sanitize_display_name(Json(display_name));
  record = project_participant_record(std::move(record));
  refresh_voice_state(state);
  bump_state_counter(state, "state_revision");
  return id;
}

}  // namespace

std::string upsert_participant_record(Json& state, const ParticipantRequest& request, std::string_view display_name,
                                      support::RandomSource& random) {
  return write_participant_record(state, request, display_name, random, false);
}

DomainResult<Json> join_session_participant(Json& state, std::string_view identity, std::string_view display_name,
                                            std::string_view role, support::RandomSource& random) {
  return join_session_participant(state, identity, display_name, role, random, nullptr);
}

DomainResult<Json> join_session_participant(Json& state, std::string_view identity, std::string_view display_name,
                                            std::string_view role, support::RandomSource& random,
                                            const std::set<std::string, std::less<>>* written) {
  if (role != "gm" && role != "pl" && role != "spectator")
    return std::unexpected(domain_error("INVALID_ROLE", "不正な参加役割です"));
  // The reset runs ahead of the closed check, so that the check reads the status the reset leaves.
  reset_restored_session_status(state);
  if (written != nullptr)
    sync_named_participant_capabilities(state, *written);
  else
    sync_participant_capabilities(state);
  if (member_equals_text(state, "status", "archived") || member_equals_text(state, "status", "closed"))
    return std::unexpected(domain_error("SESSION_CLOSED", "セッションは閉鎖されています"));

  const Json& participants = participants_of(state);
  const std::string* returning_id = nullptr;
  bool counts_against_limit = true;
  // The first record of the identity, in map order, settles the matter. A banned one refuses at
  // once. A removed one lends its id but must find a free place, while an active one holds its
  // place already. The break inside the switch leaves the switch alone; the one after it ends the
  // walk.
  for (const auto& [id, record] : participants.items()) {
    if (!member_equals_text(record, "identity_id", identity)) continue;
    switch (participant_exclusion(record)) {
      case ParticipantExclusion::banned:
        return std::unexpected(domain_error("BANNED", "このセッションには参加できません"));
      case ParticipantExclusion::removed: break;
      case ParticipantExclusion::active: counts_against_limit = false; break;
    }
    returning_id = &id;
    break;
  }
  if (counts_against_limit) {
    std::uint64_t active = 0;
    for (const auto& [id, record] : participants.items())
      if (participant_exclusion(record) == ParticipantExclusion::active) ++active;
    // With a limit of 8, a newcomer gets in at 7 active participants and is refused at 8. At 8, a
    // removed participant is refused too, but an active one can still rejoin because this block is
    // skipped.
    if (active >= participant_limit(state))
      return std::unexpected(domain_error_with_code("quota_exceeded", "セッションの参加枠が満員です"));
  }
  ParticipantRequest request = NewcomerParticipant{std::string(role), std::string(identity)};
  if (returning_id != nullptr)
    request = ReturningParticipant{std::string(role), std::string(identity), *returning_id};
  const std::string id = write_participant_record(state, request, display_name, random, true);
  return member_or_null(member_or_null(state, "participants"), id);
}

}  // namespace vornakel::domain
