#pragma once
// The unit enums of the session command payloads. Each is given by its name: a text, or an
// object whose single key is the name (with null, or in buffered content an empty object).
#include "protocol/codec/codec.hpp"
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

// The "type" of a session command, and of a draft operation: read by the same name rule.
enum class CommandType {
  participant_ready, participant_teleport_ready, participant_leave, participant_block,
  participant_update, member_set_role, participant_kick, participant_ban, session_settings,
  preferences_update, avatar_set, motion_play, motion_stop, player_teleport,
  player_return_to_spawn, action_timeline_stop, timer_start, timer_cancel, timer_pause,
  timer_resume, character_avatar_place, character_avatar_stow, character_possess,
  character_release, character_create, character_duplicate, character_update, character_delete,
  character_status, handout_create, handout_update, handout_publish, scene_activate,
  scene_reorder, audio_play, audio_stop, audio_set_volume, audio_set_loop, effect_stop,
  presentation_show, presentation_hide, object_grab_move, interaction_use, interaction_place,
  item_store, item_retrieve, item_reclaim, item_collect, item_reset, automation_run,
  voice_channel_create, voice_channel_update, voice_channel_close, voice_mute, channel_create,
  channel_update, chat_send, dice_request, chat_edit, chat_delete, chat_reveal, dice_reveal,
  edit_batch, edit_undo, edit_redo, lease_acquire, lease_renew, lease_release,
};
VORNAKEL_UNIT_ENUM(CommandType,
                   "participant.ready", "participant.teleport_ready", "participant.leave",
                   "participant.block", "participant.update", "member.set_role",
                   "participant.kick", "participant.ban", "session.settings",
                   "preferences.update", "avatar.set", "motion.play", "motion.stop",
                   "player.teleport", "player.return_to_spawn", "action.timeline.stop",
                   "timer.start", "timer.cancel", "timer.pause", "timer.resume",
                   "character.avatar.place", "character.avatar.stow", "character.possess",
                   "character.release", "character.create", "character.duplicate",
                   "character.update", "character.delete", "character.status", "handout.create",
                   "handout.update", "handout.publish", "scene.activate", "scene.reorder",
                   "audio.play", "audio.stop", "audio.set_volume", "audio.set_loop",
                   "effect.stop", "presentation.show", "presentation.hide", "object.grab_move",
                   "interaction.use", "interaction.place", "item.store", "item.retrieve",
                   "item.reclaim", "item.collect", "item.reset", "automation.run",
                   "voice.channel.create", "voice.channel.update", "voice.channel.close",
                   "voice.mute", "channel.create", "channel.update", "chat.send", "dice.request",
                   "chat.edit", "chat.delete", "chat.reveal", "dice.reveal", "edit.batch",
                   "edit.undo", "edit.redo", "lease.acquire", "lease.renew", "lease.release")

enum class DraftOperationType {
  edit_batch, edit_undo, edit_redo, lease_acquire, lease_renew, lease_release,
};
VORNAKEL_UNIT_ENUM(DraftOperationType, "edit.batch", "edit.undo", "edit.redo", "lease.acquire",
                   "lease.renew", "lease.release")

}  // namespace vornakel::protocol
