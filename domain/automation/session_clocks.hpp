#pragma once
// Scene clocks: a scene's clock runs exactly while a participant stands in it, and its timers,
// audio and timed playback entries count down only while it runs.
#include <cstdint>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// "timers" must be an object whose every entry holds a coherent run state.
DomainResult<void> validate_session_timers(const Json& state);

// The clock form of a timed playback entry (animation, effect, presentation, timeline run):
// stopping keeps the time left in "remaining_ms" and adds the time run to "elapsed_ms";
// starting sets "due_at" from "remaining_ms", "started_at" and the session's epoch.
void pause_timed_entry(Json& entry, std::int64_t now);
void resume_timed_entry(Json& entry, std::int64_t now, const Json& epoch);

// Starts the clocks of the scenes of "scene_states" that have gained a participant and stops
// those that have lost their last one. Fails only with a timer's own error; what was already
// moved stays moved.
DomainResult<void> sync_scene_clocks_to_presence(Json& state, std::int64_t now);

// The step every applied participant operation ends with: the timer list must be readable, then
// the scene clocks follow the participants.
DomainResult<void> sync_scene_clocks_to_active_scene(Json& state, std::int64_t now);

}  // namespace vornakel::domain
