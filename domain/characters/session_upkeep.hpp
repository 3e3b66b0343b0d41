#pragma once
// The character, avatar and voice upkeep that every applied operation, the scheduler and the host
// run on the session state (a participant's own motion target and voice channel are kept by
// participants/participant_upkeep).
#include <optional>
#include <string>
#include <string_view>

#include "domain/characters/character_privacy.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/characters/upkeep_writes.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// Resets the motion target of every participant whose motion-relevant fields changed. With
// `writes`, what the work behind `before` wrote as it stands, read again here after a reset.
void reset_changed_motion_targets(const StateBefore& before, Json& after, support::RandomSource& random,
                                  UpkeepWrites* writes = nullptr);

// Where the participant's voice goes: none for a missing, removed or banned participant or with
// voice off; "proximity" in proximity mode; in group mode its group's id, or none outside groups.
std::optional<std::string> participant_voice_route(const Json& state, std::string_view participant_id);
// "voice_revision" + 1 when the voice mode, the voice channels or a participant's voice fields
// changed. With `writes`, what the work behind `before` wrote as it stands.
void bump_voice_revision_on_change(const StateBefore& before, Json& after, const UpkeepWrites* writes = nullptr);

// The participant may no longer keep the character it possesses.
bool possession_needs_release(const Json& state, const Json& record);
// Every possession that may no longer be kept ends; stowed characters and characters without an
// avatar lose their placement. With `work`, the work under way on the state, and a character
// upkeep scope that names the characters written before it, only those and the ones the work
// wrote are looked at for a placement; the scope learns that it ran. With `writes` as well, what
// `work` wrote as it stands, read again here after a write.
void release_stowed_character_possessions(Json& state, support::RandomSource& random,
                                          const StateRollback* work = nullptr, UpkeepWrites* writes = nullptr);
// Some playback finished or lost its target; changes nothing.
bool tick_avatar_motion_playbacks(const Json& state, std::int64_t now);
// Drops every playback that finished or lost its target; true when one was dropped.
bool expire_finished_motion_playbacks(Json& state, std::int64_t now);
DomainResult<void> check_motion_asset_reference(const Json& state, std::string_view type, const Json& payload);

}  // namespace vornakel::domain
