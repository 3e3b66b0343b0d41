#pragma once
// Payloads of the commands by which a participant reports readiness, manages other
// participants and changes the session's settings and its own preferences. A field left out
// holds no value: the readers supply no defaults of their own.
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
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

struct Block {
  std::string participant_id;
  bool blocked = false;
};
VORNAKEL_RECORD(Block, ignore_unknown_keys, VORNAKEL_FIELD(participant_id),
                VORNAKEL_FIELD(blocked))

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
VORNAKEL_RECORD(ParticipantUpdate, refuse_unknown_keys, VORNAKEL_FIELD(participant_id),
                VORNAKEL_FIELD(display_name, defaulted), VORNAKEL_FIELD(role, defaulted))

// Refuses unknown keys; `show_nameplates` may be left out but, when given, must be a boolean.
struct SessionSettings {
  codec::AsSent<std::optional<std::string>> dice_system;  // stored as sent
  std::optional<VoiceMode> voice_mode;
  std::optional<bool> show_nameplates;
};
VORNAKEL_RECORD(SessionSettings, refuse_unknown_keys, VORNAKEL_FIELD(dice_system, defaulted),
                VORNAKEL_FIELD(voice_mode, defaulted),
                VORNAKEL_FIELD(show_nameplates, defaulted_not_null))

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

}  // namespace vornakel::protocol
