#pragma once
// The payload record of each session command type and draft operation type, so that the
// command readers pick the record's reader by tag and the writers write whichever record a
// command holds.
#include <variant>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/avatar_payloads.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/payloads/chat_payloads.hpp"
#include "protocol/payloads/edit_payloads.hpp"
#include "protocol/payloads/handout_payloads.hpp"
#include "protocol/payloads/interaction_payloads.hpp"
#include "protocol/payloads/lease_payloads.hpp"
#include "protocol/payloads/object_payloads.hpp"
#include "protocol/payloads/participant_payloads.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "protocol/payloads/scene_audio_payloads.hpp"

namespace vornakel::protocol {

// Every record a session command carries, once each (types that share a record differ by their
// tag alone).
using CommandPayload =
    std::variant<Empty, Ready, TeleportReady, Block, ParticipantUpdate, ParticipantRef,
                 SessionSettings, PreferencesUpdate, AvatarSet, MotionPlay, MotionStop, Teleport,
                 IdRef, TimerStart, TimerRef, CharacterAvatarPlace, CharacterBodyCommand,
                 CharacterRelease, CharacterCreate, CharacterRef, CharacterUpdate,
                 CharacterStatus, HandoutCreate, HandoutUpdate, HandoutPublish, SceneActivate,
                 SceneReorder, AudioPlay, AudioStop, AudioVolume, AudioLoop, Presentation,
                 ObjectGrabMove, InteractionUse, InteractionPlace, ItemStore, ItemRetrieve,
                 AutomationRun, VoiceGroupCreate, VoiceGroupUpdate, ChannelRef, VoiceMute,
                 ChannelCreate, ChannelUpdate, ChatSend, ChatEdit, MessageRef, ChatReveal,
                 DiceReveal, EditBatch, LeaseAcquire, LeaseToken>;

// The payload record that a command type selects: its table, and its reader into a
// CommandPayload holding that record.
struct CommandPayloadCodec {
  const codec::RecordInfo* (*record)() = nullptr;
  codec::ReadResult<CommandPayload> (*read)(codec::Input& payload) = nullptr;
};

const CommandPayloadCodec& command_payload_codec(CommandType type);

// Reads the payload of a command of `type` from any road of input.hpp (the command reader
// hands it the buffered "payload" value).
codec::ReadResult<CommandPayload> read_command_payload(CommandType type, codec::Input& payload);
codec::ReadResult<CommandPayload> read_command_payload(CommandType type, const Json& payload,
                                                       codec::TreeMode mode);

// The record's object, whichever record the payload holds.
Json write_command_payload(const CommandPayload& payload);

// A draft operation carries the record of the session command of the same name.
CommandType command_type_of(DraftOperationType type);

}  // namespace vornakel::protocol
