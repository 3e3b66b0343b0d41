#pragma once
// Payloads of the commands by which a participant reports readiness, manages other
// participants and changes the session's settings and its own preferences. A field left out
// holds no value: the readers supply no defaults of their own.
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"

namespace vornakel::protocol {

// The payload of commands that carry nothing: any object (its keys unread) or an empty array.
struct Empty {};
VORNAKEL_RECORD(Empty, ignore_unknown_keys)

struct Ready {
  std::optional<std::vector<std::string>> loaded_asset_ids;
};
VORNAKEL_RECORD(Ready, ignore_unknown_keys, VORNAKEL_FIELD(loaded_asset_ids, defaulted))

struct TeleportReady {
  std::string event_id;
  std::optional<std::vector<std::string>> loaded_asset_ids;
};
VORNAKEL_RECORD(TeleportReady, ignore_unknown_keys, VORNAKEL_FIELD(event_id),
                VORNAKEL_FIELD(loaded_asset_ids, defaulted))
// What a teleport confirmation reads: the event it confirms (a value of another kind names none;
// the rest of the payload is not judged).
VORNAKEL_RULES(TeleportReady)

struct Block {
  std::string participant_id;
  bool blocked = false;
};
// "participant.block": payload {"participant_id", "blocked"}; gives {"blocked", "participant_id"}.
VORNAKEL_RECORD(Block, ignore_unknown_keys, VORNAKEL_FIELD(participant_id, rule().required_text()),
                VORNAKEL_FIELD(blocked, rule()
                                            .when_missing(refusal("INVALID_VALUE", "ブロックはtrue/falseで指定してください"))
                                            .null_is_wrong_kind()
                                            .when_wrong_kind(refusal("INVALID_VALUE", "ブロックはtrue/falseで指定してください"))))
VORNAKEL_RULES(Block)

struct ParticipantRef {
  std::string participant_id;
};
VORNAKEL_RECORD(ParticipantRef, ignore_unknown_keys, VORNAKEL_FIELD(participant_id))

// Refuses keys it does not know, so a misspelt field cannot pass for "unchanged". The name and
// role are kept as sent for the member rules that judge them.
struct ParticipantUpdate {
  std::string participant_id;
  codec::AsSent<std::optional<std::string>> display_name;
  codec::AsSent<std::optional<Role>> role;
};
VORNAKEL_RECORD(ParticipantUpdate, refuse_unknown_keys, VORNAKEL_FIELD(participant_id, rule().at(2).required_text()),
                VORNAKEL_FIELD(display_name, defaulted), VORNAKEL_FIELD(role, defaulted))
// What participant.update and member.set_role read: capabilities follow from the role and are
// never given; the role and the name are judged as sent (a null role is refused, not read as
// "unchanged"; a name of any kind is stored sanitised). Other keys are ignored.
VORNAKEL_RULES(ParticipantUpdate, unheld_rule("capabilities")
                                      .at(1)
                                      .when_given(refusal("INVALID_COMMAND", "追加権限は指定できません。役割から決まります")))

// The settings rules: the spectators' chat and voice are not settings at all, the voice mode is
// changed on its own, and the dice system is kept as sent.
namespace settings_rules {
inline Refusal spectators() {
  return refusal("INVALID_COMMAND", "観戦者のチャット・通話は常に利用できます");
}
inline Refusal voice_mode() { return refusal("INVALID_VALUE", "通話はOFF・距離通話・グループ通話から選択してください"); }
}  // namespace settings_rules

// Refuses unknown keys; `show_nameplates` may be left out but, when given, must be a boolean.
struct SessionSettings {
  codec::AsSent<std::optional<std::string>> dice_system;  // stored as sent
  std::optional<VoiceMode> voice_mode;
  std::optional<bool> show_nameplates;
};
VORNAKEL_RECORD(SessionSettings, refuse_unknown_keys, VORNAKEL_FIELD(dice_system, defaulted),
                VORNAKEL_FIELD(voice_mode, defaulted,
                               rule()
                                   .at(4)
                                   .alone(refusal("INVALID_COMMAND", "通話設定とゲーム設定は別々に変更してください"))
                                   .null_is_wrong_kind()
                                   .when_wrong_kind(settings_rules::voice_mode())
                                   .when_invalid(settings_rules::voice_mode())),
                VORNAKEL_FIELD(show_nameplates, defaulted_not_null,
                               rule()
                                   .at(3)
                                   .null_is_wrong_kind()
                                   .when_wrong_kind(refusal("INVALID_VALUE", "頭上の名前の表示はON・OFFで指定してください"))))
VORNAKEL_RULES(SessionSettings, unheld_rule("spectator_chat").at(1).when_given(settings_rules::spectators()),
               unheld_rule("spectator_voice").at(2).when_given(settings_rules::spectators()))

// Each group is held whole, as sent; its content belongs to the front end.
struct PreferencesUpdate {
  codec::AsSent<std::optional<codec::JsonObject>> audio;
  codec::AsSent<std::optional<codec::JsonObject>> locomotion;
  codec::AsSent<std::optional<codec::JsonObject>> ui;
  codec::AsSent<std::optional<codec::JsonObject>> chat;
  codec::AsSent<std::optional<codec::JsonObject>> accessibility;
};
VORNAKEL_RECORD(PreferencesUpdate, ignore_unknown_keys, VORNAKEL_FIELD(audio, defaulted),
                VORNAKEL_FIELD(locomotion, defaulted), VORNAKEL_FIELD(ui, defaulted),
                VORNAKEL_FIELD(chat, defaulted), VORNAKEL_FIELD(accessibility, defaulted))
// Each group of preferences given replaces the stored one as sent.
VORNAKEL_RULES(PreferencesUpdate)

}  // namespace vornakel::protocol
