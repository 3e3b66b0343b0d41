#pragma once
// Session settings, member preferences, server mute and avatar choice.
#include <optional>
#include <string>

#include "domain/participants/audiences.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/avatar_payloads.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The settings rules: the spectators' chat and voice are not settings at all, the voice mode is
// changed on its own, and the dice system is kept as sent.
namespace settings_rules {
inline DomainError spectators() {
  return domain_error("INVALID_COMMAND", "観戦者のチャット・通話は常に利用できます");
}
inline DomainError voice_mode() { return *invalid_voice_mode_error(Json()); }
}  // namespace settings_rules
VORNAKEL_COMMAND_RULES(
    protocol::SessionSettings, unheld_rule("spectator_chat").when_given(settings_rules::spectators()),
    unheld_rule("spectator_voice").when_given(settings_rules::spectators()),
    field_rule<&Self::show_nameplates>()
        .null_is_wrong_kind()
        .when_wrong_kind(domain_error("INVALID_VALUE", "頭上の名前の表示はON・OFFで指定してください")),
    field_rule<&Self::voice_mode>()
        .alone(domain_error("INVALID_COMMAND", "通話設定とゲーム設定は別々に変更してください"))
        .null_is_wrong_kind()
        .when_wrong_kind(settings_rules::voice_mode())
        .when_invalid(settings_rules::voice_mode()))

// Each group of preferences given replaces the stored one as sent.
VORNAKEL_COMMAND_RULES(protocol::PreferencesUpdate)

VORNAKEL_COMMAND_RULES(protocol::VoiceMute, field_rule<&Self::participant_id>().required_text(),
                       field_rule<&Self::muted>().null_is_wrong_kind().when_wrong_kind(
                           domain_error("INVALID_VALUE", "音声停止はtrue/falseで指定してください")))

// The avatar choice refuses nothing by itself: a value of another kind counts as not given.
VORNAKEL_COMMAND_RULES(protocol::AvatarSet)

DomainResult<Json> update_session_settings(Json& state, const Json& participant,
                                           const PayloadReading<protocol::SessionSettings>& payload);
VORNAKEL_COMMAND_HANDLER(session_settings, update_session_settings)
DomainResult<Json> update_preferences(Json& state, const Json& participant,
                                      const PayloadReading<protocol::PreferencesUpdate>& payload);
VORNAKEL_COMMAND_HANDLER(preferences_update, update_preferences)
DomainResult<Json> mute_participant_voice(Json& state, const Json& participant,
                                          const PayloadReading<protocol::VoiceMute>& payload);
VORNAKEL_COMMAND_HANDLER(voice_mute, mute_participant_voice)
DomainResult<Json> set_participant_avatar(Json& state, const Json& participant,
                                          const PayloadReading<protocol::AvatarSet>& payload);
VORNAKEL_COMMAND_HANDLER(avatar_set, set_participant_avatar)

}  // namespace vornakel::domain
