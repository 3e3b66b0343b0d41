#pragma once
// Motions played on a participant's avatar: the two motion commands, the binding of a playback
// to the avatar body it was started on, and the upkeep that drops finished or stale playbacks.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/payloads/avatar_payloads.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct ParticipantMotionFlags {
  bool record = false;
  bool connected = false;
  bool ready = false;
  bool removed = false;
  bool banned = false;
  bool teleport_pending = false;
};

struct MotionPlaybackTiming {
  std::optional<std::int64_t> started_at;
  std::int64_t elapsed_ms = 0;
  std::int64_t duration_ms = 0;
  bool loop = false;
};

ParticipantMotionFlags participant_can_play_motion(const Json& participant);
MotionPlaybackTiming read_motion_playback_timing(const Json& playback);
// The motion target generation, ":" and the presence generation.
std::string participant_motion_target_key(const Json& participant);
// The avatar the participant's body shows: a possessed character's or its own.
Json effective_avatar(const Json& state, const Json& participant);
bool motion_playback_matches_target(const Json& state, std::string_view participant_id, const Json& playback);

// Participants whose shown avatar changed between the two states, with whether each is gone
// (not connected, removed or banned), in key order. `participants_written` and
// `characters_written`, when given, are before.changed_entries of each map.
std::vector<std::pair<std::string, bool>> collect_changed_motion_participants(
    const StateBefore& before, const Json& after,
    const std::optional<std::vector<std::string>>* participants_written = nullptr,
    const std::optional<std::vector<std::string>>* characters_written = nullptr);
// Playbacks that no longer match their target or have finished at now, in key order.
std::vector<std::string> collect_for_expire_motion_playbacks(const Json& state, std::int64_t now);
bool any_motion_playback_due(const Json& state, std::int64_t now);
// The view's "avatar_motion_playbacks" (those of the viewer's scene still on their target) and
// "avatar_motion_render_refs" (theirs, and the viewer's own refs whose motion it may use).
void project_avatar_motions(const Json& state, const Json& viewer, Json& view);
// The same two members, for a view that writes them elsewhere.
struct AvatarMotionParts {
  Json playbacks;
  Json render_refs;
};
AvatarMotionParts avatar_motion_parts(const Json& state, const Json& viewer);

namespace motion_rules = protocol::motion_rules;

// motion.play and motion.stop, each through its record's reading; another type is refused.
DomainResult<Json> run_motion_command(const CommandContext& context, const AdmittedCommand& command);
VORNAKEL_COMMAND_HANDLER(motion_play, run_motion_command)
VORNAKEL_COMMAND_HANDLER(motion_stop, run_motion_command)

}  // namespace vornakel::domain
