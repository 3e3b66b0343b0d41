#pragma once
// Performance cues kept for participants who load the session while a performance runs.
#include "support/json.hpp"

namespace vornakel::domain {

// The cue is addressed to the participant in the scene it stands in now.
bool performance_cue_for_participant(const Json& cue, const Json& state, const Json& participant);
// Sets the view's "performance_cues" when any cue of this epoch is retained for the viewer.
void project_retained_playback(const Json& state, const Json& participant, Json& view);

}  // namespace vornakel::domain
