#include "domain/session/game_commands.hpp"

#include "domain/participants/blocking.hpp"
#include "domain/participants/participant_updates.hpp"
#include "domain/session/lifecycle.hpp"

namespace vornakel::domain {

DomainResult<Json> handle_game_command(Json& state, const Json& participant, std::string_view type,
                                       const Json& payload, std::int64_t now) {
  if (type == "participant.update" || type == "member.set_role") return update_participant(state, participant, payload);
  if (type == "participant.kick") return kick_participant(state, participant, payload, false);
  if (type == "participant.ban") return kick_participant(state, participant, payload, true);
  if (type == "participant.block") return block_participant(state, participant, payload);
  if (type == "participant.leave") {
    const std::string identity = *TRY(require_string_field(participant, "identity_id"));
    return leave_session(state, identity, now);
  }
  // The other game commands (settings, avatars, scenes, objects, characters, handouts, motions,
  // voice, audio, timers, gimmicks) come with their own subsystems.
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(type)));
}

}  // namespace vornakel::domain
