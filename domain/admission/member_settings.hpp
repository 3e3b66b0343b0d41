#pragma once
// Session settings, member preferences, server mute and avatar choice.
#include <optional>
#include <string>

#include "domain/characters/audiences.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// What the settings rules read: the spectators' chat and voice are not settings at all, the voice
// mode is changed on its own, and the dice system is kept as sent.
struct SessionSettingsRead {
  Json spectator_chat;
  Json spectator_voice;
  std::optional<bool> show_nameplates;
  std::optional<protocol::VoiceMode> voice_mode;
  Json dice_system;
};
VORNAKEL_RECORD(SessionSettingsRead, ignore_unknown_keys, VORNAKEL_FIELD(spectator_chat, defaulted),
                VORNAKEL_FIELD(spectator_voice, defaulted), VORNAKEL_FIELD(show_nameplates, defaulted),
                VORNAKEL_FIELD(voice_mode, defaulted), VORNAKEL_FIELD(dice_system, defaulted))
namespace settings_rules {
inline DomainError spectators() {
  return domain_error("INVALID_COMMAND", "観戦者のチャット・通話は常に利用できます");
}
inline DomainError voice_mode() { return *invalid_voice_mode_error(Json()); }
}  // namespace settings_rules
VORNAKEL_PAYLOAD_RULES(
    SessionSettingsRead, field_rule("spectator_chat").when_given(settings_rules::spectators()),
    field_rule("spectator_voice").when_given(settings_rules::spectators()),
    field_rule("show_nameplates")
        .null_is_wrong_kind()
        .when_wrong_kind(domain_error("INVALID_VALUE", "頭上の名前の表示はON・OFFで指定してください")),
    field_rule("voice_mode")
        .alone(domain_error("INVALID_COMMAND", "通話設定とゲーム設定は別々に変更してください"))
        .null_is_wrong_kind()
        .when_wrong_kind(settings_rules::voice_mode())
        .when_invalid(settings_rules::voice_mode()),
    field_rule("dice_system").null_is_value())

// Each group of preferences given replaces the stored one as sent.
struct PreferencesRead {
  Json audio;
  Json locomotion;
  Json ui;
  Json chat;
  Json accessibility;
};
VORNAKEL_RECORD(PreferencesRead, ignore_unknown_keys, VORNAKEL_FIELD(audio, defaulted),
                VORNAKEL_FIELD(locomotion, defaulted), VORNAKEL_FIELD(ui, defaulted), VORNAKEL_FIELD(chat, defaulted),
                VORNAKEL_FIELD(accessibility, defaulted))
VORNAKEL_PAYLOAD_RULES(PreferencesRead, field_rule("audio").null_is_value(), field_rule("locomotion").null_is_value(),
                       field_rule("ui").null_is_value(), field_rule("chat").null_is_value(),
                       field_rule("accessibility").null_is_value())

struct VoiceMuteRead {
  std::string participant_id;
  bool muted = true;
};
VORNAKEL_RECORD(VoiceMuteRead, ignore_unknown_keys, VORNAKEL_FIELD(participant_id, defaulted),
                VORNAKEL_FIELD(muted, defaulted))
VORNAKEL_PAYLOAD_RULES(VoiceMuteRead, field_rule("participant_id").required_text(),
                       field_rule("muted").null_is_wrong_kind().when_wrong_kind(
                           domain_error("INVALID_VALUE", "音声停止はtrue/falseで指定してください")))

// The avatar choice refuses nothing by itself: a value of another kind counts as not given.
struct AvatarChoiceRead {
  std::string preset = "standard";
  Json asset_id;  // kept as sent
  std::string set_id;
  Json motions;
  std::optional<double> height;
};
VORNAKEL_RECORD(AvatarChoiceRead, ignore_unknown_keys, VORNAKEL_FIELD(preset, defaulted),
                VORNAKEL_FIELD(asset_id, defaulted), VORNAKEL_FIELD(set_id, defaulted),
                VORNAKEL_FIELD(motions, defaulted), VORNAKEL_FIELD(height, defaulted))
VORNAKEL_PAYLOAD_RULES(AvatarChoiceRead, field_rule("preset"), field_rule("asset_id").null_is_value(),
                       field_rule("set_id"), field_rule("motions").null_is_value(), field_rule("height"))

DomainResult<Json> update_session_settings(Json& state, const Json& participant,
                                           const PayloadReading<SessionSettingsRead>& payload);
DomainResult<Json> update_preferences(Json& state, const Json& participant,
                                      const PayloadReading<PreferencesRead>& payload);
DomainResult<Json> mute_participant_voice(Json& state, const Json& participant,
                                          const PayloadReading<VoiceMuteRead>& payload);
DomainResult<Json> set_participant_avatar(Json& state, const Json& participant,
                                          const PayloadReading<AvatarChoiceRead>& payload);

}  // namespace vornakel::domain
