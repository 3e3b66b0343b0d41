/*
 * Takes a member out of a session and, when nobody is left connected, freezes the session.
 * leave_session first marks the participant as gone and gives up what they held, then looks for
 * anyone still connected; finding none in an open session, it calls pause_session_playback and
 * sets the status to "paused". Pausing turns absolute times into durations, so that the time spent
 * paused does not count.
 */
#include "domain/session/lifecycle.hpp"

#include "domain/automation/session_clocks.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/leases.hpp"
#include "domain/session/state_access.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

DomainError cannot_freeze(std::string_view what) {
  return domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(what));
}

bool has_audio_channels(const Json& audio) {
  for (const char* channel : {"bgm1", "bgm2", "environment", "se"})
    if (support::json_member(audio, channel)) return true;
  return false;
}

std::int64_t positive_or_zero(std::int64_t value) { return value > 0 ? value : 0; }

}  // namespace

void remove_performance_cue_recipient(Json& state, std::string_view participant_id) {
  Json* cues = support::json_member(state, "performance_cues");
  if (cues == nullptr || !cues->is_array()) return;
  for (Json& cue : *cues)
    if (Json* recipients = support::json_member(cue, "recipients"); recipients && recipients->is_object())
      recipients->erase(std::string(participant_id));
}

// Every refusal comes before the first clock is changed, so no playback is left half frozen. New
// checks belong above the loops.
DomainResult<void> pause_session_playback(Json& state, std::int64_t now) {
  TRY(validate_session_timers(state));
  // Audio channels and timers are frozen by their owners' own rules; until those run here, a state
  // that holds any is refused rather than paused with its clocks still running.
  if (has_audio_channels(member_or_null(state, "audio"))) return std::unexpected(cannot_freeze("audio"));
  const Json& scene_states = member_or_null(state, "scene_states");
  if (scene_states.is_object())
    for (const auto& [id, entry] : scene_states.items())
      if (has_audio_channels(member_or_null(entry, "audio"))) return std::unexpected(cannot_freeze("audio"));
  if (!member_or_null(state, "timers").empty()) return std::unexpected(cannot_freeze("timer"));

  for (const char* key : {"animations", "effects", "presentations", "timelines"}) {
    Json* collection = support::json_member(state, key);
    if (collection == nullptr || !collection->is_object()) continue;
    for (auto& [id, entry] : collection->items()) {
      if (!entry.is_object()) continue;
      // A deadline becomes the time left: due_at 5000 at now 3000 leaves 2000, and one already
      // past leaves 0, not a negative number.
      if (auto due = read_time(member_or_null(entry, "due_at"))) {
        entry["remaining_ms"] = positive_or_zero(support::sat_sub(*due, now));
        entry["due_at"] = nullptr;
      }
      // The running span is added to what had elapsed before: elapsed_ms 400 and started_at 1000
      // at now 3000 give 2400. A start later than now adds nothing.
      if (auto started = read_time(member_or_null(entry, "started_at"))) {
        const std::int64_t elapsed = read_time(member_or_null(entry, "elapsed_ms")).value_or(0);
        entry["elapsed_ms"] = support::sat_add(elapsed, positive_or_zero(support::sat_sub(now, *started)));
        entry["started_at"] = nullptr;
      }
    }
  }
  // Unlike the entries above, motion playbacks get elapsed_ms written even when they have no start
  // time, with 0 where none was held.
  if (Json* playbacks = support::json_member(state, "avatar_motion_playbacks"); playbacks && playbacks->is_object()) {
    for (auto& [id, entry] : playbacks->items()) {
      if (!entry.is_object()) continue;
      std::int64_t elapsed = read_time(member_or_null(entry, "elapsed_ms")).value_or(0);
      if (auto started = read_time(member_or_null(entry, "started_at")); started && now > *started)
        elapsed = support::sat_add(elapsed, support::sat_sub(now, *started));
      entry["elapsed_ms"] = elapsed;
      entry["started_at"] = nullptr;
    }
  }
  Json* clock = object_member_for_write(state, "game_clock");
  if (clock != nullptr) (*clock)["paused_at"] = now;
  return {};
}

DomainResult<Json> leave_session(Json& state, std::string_view identity_id, std::int64_t now) {
  const Json* member = TRY(find_member_participant(state, identity_id));
  // Copied, because the pointer leads into a record that later steps may change.
  const std::string id = *TRY(require_string_field(*member, "id"));
  remove_performance_cue_recipient(state, id);
  Json& record = state["participants"][id];
  record["connected"] = false;
  record["ready"] = false;
  TRY(release_possession_and_return(state, id));
  if (Json* leases = support::json_member(state, "leases")) remove_leases_of_participant(*leases, id);

  // The leaver was marked as not connected above, so this scan does not count them. If another
  // participant is connected, the session stays as it is and only state_revision is raised. A
  // session whose status is not "open" is not paused again.
  bool someone_connected = false;
  for (const auto& [key, other] : member_or_null(state, "participants").items())
    someone_connected = someone_connected || member_is_true(other, "connected");
  if (!someone_connected && member_equals_text(state, "status", "open")) {
    TRY(pause_session_playback(state, now));
    // The epoch rises only when this leave pauses the session, the revision on every leave that
    // succeeds.
    bump_json_counter(state, "state_epoch");
    cancel_pending_dice_jobs(state, now);
    state["status"] = "paused";
    state["leases"] = Json::object();
  }
  bump_json_counter(state, "state_revision");
  // Read after the pause, so the last member to leave an open session gets "paused".
  return Json{{"participant_id", id}, {"status", member_or_null(state, "status")}};
}

}  // namespace vornakel::domain
