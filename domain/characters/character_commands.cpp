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

DomainResult<Json> handle_character_command(const CommandContext& context, const Json& payload) {
  TRY(require_not_spectator(context.participant));
  if (context.type == "character.status")
    return change_character_status(context.state, context.participant, payload, context.now, context.random);
  return std::unexpected(not_available(context.type));
}

DomainResult<Json> handle_character_avatar_command(const CommandContext& context, const Json& payload) {
  TRY(require_not_spectator(context.participant));
  TRY(require_string_field(payload, "id"));
  return std::unexpected(not_available(context.type));
}

DomainResult<Json> handle_handout_command(const CommandContext& context) {
  if (context.type == "handout.create" || context.type == "handout.publish") TRY(require_gm(context.participant));
  return std::unexpected(not_available(context.type));
}

DomainResult<Json> handle_motion_command(const CommandContext& context) {
  if (context.type != "motion.play" && context.type != "motion.stop")
    return std::unexpected(domain_error("UNKNOWN_COMMAND", "不明なモーション操作です"));
  return std::unexpected(not_available(context.type));
}

DomainResult<Json> handle_voice_channel_command(const CommandContext& context) {
  TRY(require_gm(context.participant));
  return std::unexpected(not_available(context.type));
}

}  // namespace vornakel::domain
