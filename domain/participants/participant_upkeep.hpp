#pragma once
// The upkeep of participant records that joins, participant changes and voice groups run on the
// session state: the motion target a participant starts again from, and the voice channels.
#include <string_view>

#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// New "motion_target_generation", "motion_intent_seq" 0, the participant's playback dropped (and
// its render reference too when asked).
void reset_participant_motion_target(Json& state, std::string_view participant_id, bool drop_render_ref,
                                     support::RandomSource& random);

// The voice mode kept in its canonical form ("off" for anything but the three modes).
void refresh_voice_state(Json& state);

}  // namespace vornakel::domain
