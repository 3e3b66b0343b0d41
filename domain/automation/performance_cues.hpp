#pragma once
// The clocks that synchronised performances hold and release, and when their cues expire.
//
// A timeline run or effect entry keeps its own clock ("started_at", "due_at", "remaining_ms").
// A performance may hold it ("_performance_pending"); a held cue carries a relative "retain_ms"
// instead of an absolute "expires_at" until the clock is released.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

// Its "epoch" is another than the current one, its integer "expires_at" has come, or it has no
// recipient left.
bool performance_cue_expired(const Json& cue, const Json& epoch, std::int64_t now);

// Sets the clock of state[collection][key] ("timelines" or "effects"): held when hold_clock,
// else running from now when the session is open and someone is present in the entry's scene,
// else stopped. A missing entry is created with just these fields.
void performance_clock_state(Json& state, std::string_view collection, std::string_view key, std::int64_t now,
                             bool hold_clock);
// Releases every held clock and held cue retention of an open session; false when there was
// nothing to release.
bool tick_performance_clock(Json& state, std::int64_t now);
bool has_pending_performance(const Json& state);
// The same of the timelines and the cues alone, for a reader that knows the held effects.
bool has_pending_performance_beside_effects(const Json& state);
bool has_expired_performance_cues(const Json& state, std::int64_t now);
// True when a cue was removed.
bool prune_expired_performance_cues(Json& state, std::int64_t now);
// The cues of the timeline and the effects its held performance started.
void drop_performance_cues_of_run(Json& state, std::string_view timeline_id);
// The cues of the effect id that belong to another run than run_id (no run id: to any run).
void drop_superseded_effect_cues(Json& state, std::string_view effect_id, const std::optional<std::string>& run_id);

}  // namespace vornakel::domain
