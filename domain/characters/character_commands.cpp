#include "domain/characters/character_commands.hpp"

#include <string>

#include "domain/characters/character_status.hpp"

namespace vornakel::domain {

namespace {

// The rights are checked here already; the commands themselves come with the character and
// handout rules and are refused until then, never acknowledged without effect.
DomainError not_available(std::string_view type) {
  return domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(type));
}

}  // namespace

DomainResult<Json> handle_character_command(Json& state, const Json& participant, std::string_view type,
                                            const Json& payload, std::int64_t now) {
  TRY(require_not_spectator(participant));
  if (type == "character.status") return change_character_status(state, participant, payload, now);
  return std::unexpected(not_available(type));
}

DomainResult<Json> handle_character_avatar_command(Json& state, const Json& participant, std::string_view type,
                                                   const Json& payload) {
  (void)state;
  TRY(require_not_spectator(participant));
  TRY(require_string_field(payload, "id"));
  return std::unexpected(not_available(type));
}

DomainResult<Json> handle_handout_command(Json& state, const Json& participant, std::string_view type,
                                          const Json& payload, std::int64_t now) {
  (void)state, (void)payload, (void)now;
  if (type == "handout.create" || type == "handout.publish") TRY(require_gm(participant));
  return std::unexpected(not_available(type));
}

DomainResult<Json> handle_motion_command(Json& state, const Json& participant, std::string_view type,
                                         const Json& payload, std::int64_t now) {
  (void)state, (void)participant, (void)payload, (void)now;
  if (type != "motion.play" && type != "motion.stop")
    return std::unexpected(domain_error("UNKNOWN_COMMAND", "不明なモーション操作です"));
  return std::unexpected(not_available(type));
}

DomainResult<Json> handle_voice_channel_command(Json& state, const Json& participant, std::string_view type,
                                                const Json& payload) {
  (void)state, (void)payload;
  TRY(require_gm(participant));
  return std::unexpected(not_available(type));
}

}  // namespace vornakel::domain
