#pragma once
// Performance cues kept for participants who load the session while a performance runs.
#include <string>
#include <utility>
#include <vector>

#include "domain/projection/kept_message_ids.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The cue is addressed to the participant in the scene it stands in now.
bool performance_cue_for_participant(const Json& cue, const Json& state, const Json& participant);
// Sets the view's "performance_cues" when any cue of this epoch is retained for the viewer.
// With `sources`, the effects' source messages are found by it; with `looked_for`, each object
// looked for in the view's "objects" is added with whether it was there.
void project_retained_playback(const Json& state, const Json& participant, Json& view,
                               SourceMessageLookup* sources = nullptr,
                               std::vector<std::pair<std::string, bool>>* looked_for = nullptr);

}  // namespace vornakel::domain
