#pragma once
// The unit enums of the session command payloads. Each is given by its name: a text, or an
// object whose single key is the name (with null, or in buffered content an empty object).
#include "protocol/codec/codec.hpp"
#include "protocol/payloads/command_list.hpp"
// The world document declares the kinds of its objects; their table is attached here.
#include "protocol/world/world_document.hpp"

namespace vornakel::protocol {

enum class VoiceMode { off, proximity, group };
VORNAKEL_UNIT_ENUM(VoiceMode, "off", "proximity", "group")

enum class Role { gm, pl, spectator };
VORNAKEL_UNIT_ENUM(Role, "gm", "pl", "spectator")

enum class LeaseMode { edit, grab };
VORNAKEL_UNIT_ENUM(LeaseMode, "edit", "grab")

enum class AudioChannel { bgm1, bgm2, environment, se };
VORNAKEL_UNIT_ENUM(AudioChannel, "bgm1", "bgm2", "environment", "se")

enum class StatusMode { set, add, max };
VORNAKEL_UNIT_ENUM(StatusMode, "set", "add", "max")

enum class CharacterPrivateField { name };
VORNAKEL_UNIT_ENUM(CharacterPrivateField, "name")

enum class StateScope { session, scene };
VORNAKEL_UNIT_ENUM(StateScope, "session", "scene")

enum class Collection {
  scene_presets, handouts, automations, lua_scripts, cutins, character_templates,
};
VORNAKEL_UNIT_ENUM(Collection, "scene_presets", "handouts", "automations", "lua_scripts",
                   "cutins", "character_templates")

VORNAKEL_UNIT_ENUM(ObjectKind, "group", "mesh", "light", "audio", "effect", "collider", "volume",
                   "spawn", "socket", "trigger", "panel", "character_entity", "note")

// The "type" of a session command, and of a draft operation: read by the same name rule. Their
// enumerators and names come from the list of command types (command_list.hpp); a draft
// operation is the command of the same enumerator.
#define VORNAKEL_COMMAND_ENUMERATOR(enumerator, wire_name, Record) enumerator,
#define VORNAKEL_COMMAND_NAME(enumerator, wire_name, Record) wire_name,
enum class CommandType { VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_ENUMERATOR) };
VORNAKEL_UNIT_ENUM(CommandType, VORNAKEL_COMMAND_TYPES(VORNAKEL_COMMAND_NAME))

enum class DraftOperationType { VORNAKEL_DRAFT_OPERATION_TYPES(VORNAKEL_COMMAND_ENUMERATOR) };
VORNAKEL_UNIT_ENUM(DraftOperationType, VORNAKEL_DRAFT_OPERATION_TYPES(VORNAKEL_COMMAND_NAME))
#undef VORNAKEL_COMMAND_NAME
#undef VORNAKEL_COMMAND_ENUMERATOR

}  // namespace vornakel::protocol
