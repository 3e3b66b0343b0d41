#pragma once
// Every session command type, declared once: its enumerator, the name it is sent under, and the
// payload record it carries (several types may share a record). The command type enum and its
// names (unit_enums.hpp), the payload variant and the reader of each type's payload
// (command_payloads.*) and the domain's dispatch of each type to its handler are all made from
// this list, in its order; the order is the enum's.
//
// A new command is one line here, its record (protocol/payloads) with its fields and the rules
// they are judged by (each written with its field, VORNAKEL_RULES), and, in the domain, its
// handler bound to the type (VORNAKEL_COMMAND_HANDLER).
//
// The last part of the list are the types a draft of the local project also takes, as its
// operations: the draft operation type enum, its names and the draft's reading of each
// operation's payload (through its record's rules) are made from that part, and a new operation
// is one line there and its case in the draft's run (domain/admission/draft_operation.cpp). The
// draft part is its edits followed by its lease operations, which the draft tells apart by the
// part a type is listed in. A type of any part is added at the end of its part.
//
// X(enumerator, name, Record)
#define VORNAKEL_COMMAND_TYPES(X) VORNAKEL_SESSION_ONLY_COMMAND_TYPES(X) VORNAKEL_DRAFT_OPERATION_TYPES(X)

#define VORNAKEL_SESSION_ONLY_COMMAND_TYPES(X) \
  X(participant_ready,          "participant.ready",          Ready) \
  X(participant_teleport_ready, "participant.teleport_ready", TeleportReady) \
  X(participant_leave,          "participant.leave",          Empty) \
  X(participant_block,          "participant.block",          Block) \
  X(participant_update,         "participant.update",         ParticipantUpdate) \
  X(member_set_role,            "member.set_role",            ParticipantUpdate) \
  X(participant_kick,           "participant.kick",           ParticipantRef) \
  X(participant_ban,            "participant.ban",            ParticipantRef) \
  X(session_settings,           "session.settings",           SessionSettings) \
  X(preferences_update,         "preferences.update",         PreferencesUpdate) \
  X(avatar_set,                 "avatar.set",                 AvatarSet) \
  X(motion_play,                "motion.play",                MotionPlay) \
  X(motion_stop,                "motion.stop",                MotionStop) \
  X(player_teleport,            "player.teleport",            Teleport) \
  X(player_return_to_spawn,     "player.return_to_spawn",     Empty) \
  X(action_timeline_stop,       "action.timeline.stop",       IdRef) \
  X(timer_start,                "timer.start",                TimerStart) \
  X(timer_cancel,               "timer.cancel",               TimerRef) \
  X(timer_pause,                "timer.pause",                TimerRef) \
  X(timer_resume,               "timer.resume",               TimerRef) \
  X(character_avatar_place,     "character.avatar.place",     CharacterAvatarPlace) \
  X(character_avatar_stow,      "character.avatar.stow",      CharacterBodyCommand) \
  X(character_possess,          "character.possess",          CharacterBodyCommand) \
  X(character_release,          "character.release",          CharacterRelease) \
  X(character_create,           "character.create",           CharacterCreate) \
  X(character_duplicate,        "character.duplicate",        CharacterRef) \
  X(character_update,           "character.update",           CharacterUpdate) \
  X(character_delete,           "character.delete",           CharacterRef) \
  X(character_status,           "character.status",           CharacterStatus) \
  X(handout_create,             "handout.create",             HandoutCreate) \
  X(handout_update,             "handout.update",             HandoutUpdate) \
  X(handout_publish,            "handout.publish",            HandoutPublish) \
  X(scene_activate,             "scene.activate",             SceneActivate) \
  X(scene_reorder,              "scene.reorder",              SceneReorder) \
  X(audio_play,                 "audio.play",                 AudioPlay) \
  X(audio_stop,                 "audio.stop",                 AudioStop) \
  X(audio_set_volume,           "audio.set_volume",           AudioVolume) \
  X(audio_set_loop,             "audio.set_loop",             AudioLoop) \
  X(effect_stop,                "effect.stop",                IdRef) \
  X(presentation_show,          "presentation.show",          Presentation) \
  X(presentation_hide,          "presentation.hide",          IdRef) \
  X(object_grab_move,           "object.grab_move",           ObjectGrabMove) \
  X(interaction_use,            "interaction.use",            InteractionUse) \
  X(interaction_place,          "interaction.place",          InteractionPlace) \
  X(item_store,                 "item.store",                 ItemStore) \
  X(item_retrieve,              "item.retrieve",              ItemRetrieve) \
  X(item_reclaim,               "item.reclaim",               ItemStore) \
  X(item_collect,               "item.collect",               ItemStore) \
  X(item_reset,                 "item.reset",                 ItemStore) \
  X(automation_run,             "automation.run",             AutomationRun) \
  X(voice_channel_create,       "voice.channel.create",       VoiceGroupCreate) \
  X(voice_channel_update,       "voice.channel.update",       VoiceGroupUpdate) \
  X(voice_channel_close,        "voice.channel.close",        ChannelRef) \
  X(voice_mute,                 "voice.mute",                 VoiceMute) \
  X(channel_create,             "channel.create",             ChannelCreate) \
  X(channel_update,             "channel.update",             ChannelUpdate) \
  X(chat_send,                  "chat.send",                  ChatSend) \
  X(dice_request,               "dice.request",               ChatSend) \
  X(chat_edit,                  "chat.edit",                  ChatEdit) \
  X(chat_delete,                "chat.delete",                MessageRef) \
  X(chat_reveal,                "chat.reveal",                ChatReveal) \
  X(dice_reveal,                "dice.reveal",                DiceReveal)

#define VORNAKEL_DRAFT_OPERATION_TYPES(X) VORNAKEL_DRAFT_EDIT_TYPES(X) VORNAKEL_DRAFT_LEASE_TYPES(X)

// The operations that change the draft's document, then those that take, renew or give back an
// edit lease (which leave the document and its revisions to the automations they run).
#define VORNAKEL_DRAFT_EDIT_TYPES(X) \
  X(edit_batch,                 "edit.batch",                 EditBatch) \
  X(edit_undo,                  "edit.undo",                  Empty) \
  X(edit_redo,                  "edit.redo",                  Empty)

#define VORNAKEL_DRAFT_LEASE_TYPES(X) \
  X(lease_acquire,              "lease.acquire",              LeaseAcquire) \
  X(lease_renew,                "lease.renew",                LeaseToken) \
  X(lease_release,              "lease.release",              LeaseToken)
