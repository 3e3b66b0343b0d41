#include "domain/automation/session_clocks.hpp"

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

DomainResult<void> validate_session_timers(const Json& state) {
  const Json& timers = member_or_null(state, "timers");
  if (!timers.is_object()) return std::unexpected(domain_error("INVALID_TIMER", "タイマーの一覧が不正です"));
  for (const auto& [id, timer] : timers.items())
    if (!timer.is_object()) return std::unexpected(domain_error("INVALID_TIMER", "タイマーの状態が不正です"));
  return {};
}

DomainResult<void> sync_scene_clocks_to_active_scene(Json& state, std::int64_t now) {
  (void)now;
  TRY(validate_session_timers(state));
  // Scene clocks start with timers, timelines and playback, none of which run in a session here
  // yet; with all of them empty there is nothing to move.
  return {};
}

}  // namespace vornakel::domain
