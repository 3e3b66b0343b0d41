#include "protocol/schema/session_command_definitions.hpp"

#include <string_view>

#include "protocol/schema/action_definitions.hpp"
#include "protocol/schema/edit_definitions.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/session_payload_definitions.hpp"
#include "protocol/schema/shared_definitions.hpp"

namespace vornakel::protocol::schema {

Json session_command_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "operation_id", string_form());
  add_required(out, "expected_epoch", uint64_form());
  add_optional(out, "preconditions", precondition_list_form(gen));
  flatten_into(out, command_json_schema(gen));
  return out;
}

Json command_json_schema(SchemaGen& gen) {
  struct Row {
    std::string_view tag;
    std::string_view payload;
    SchemaBody body;
  };
  static constexpr SchemaBody empty_body = [](SchemaGen&) { return empty_json_schema(); };
  static constexpr Row rows[] = {
      {"participant.ready", "Ready", ready_json_schema},
      {"participant.teleport_ready", "TeleportReady", teleport_ready_json_schema},
      {"participant.leave", "Empty", empty_body},
      {"participant.block", "Block", block_json_schema},
      {"participant.update", "ParticipantUpdate", participant_update_json_schema},
      {"member.set_role", "ParticipantUpdate", participant_update_json_schema},
      {"participant.kick", "ParticipantRef", participant_ref_json_schema},
      {"participant.ban", "ParticipantRef", participant_ref_json_schema},
      {"session.settings", "SessionSettings", session_settings_json_schema},
      {"preferences.update", "PreferencesUpdate", preferences_update_json_schema},
      {"avatar.set", "AvatarSet", avatar_set_json_schema},
      {"motion.play", "MotionPlay", motion_play_json_schema},
      {"motion.stop", "MotionStop", motion_stop_json_schema},
      {"player.teleport", "Teleport", teleport_json_schema},
      {"player.return_to_spawn", "Empty", empty_body},
      {"action.timeline.stop", "IdRef", id_ref_json_schema},
      {"timer.start", "TimerStart", timer_start_json_schema},
      {"timer.cancel", "TimerRef", timer_ref_json_schema},
      {"timer.pause", "TimerRef", timer_ref_json_schema},
      {"timer.resume", "TimerRef", timer_ref_json_schema},
      {"character.avatar.place", "CharacterAvatarPlace", character_avatar_place_json_schema},
      {"character.avatar.stow", "CharacterBodyCommand", character_body_command_json_schema},
      {"character.possess", "CharacterBodyCommand", character_body_command_json_schema},
      {"character.release", "CharacterRelease", character_release_json_schema},
      {"character.create", "CharacterCreate", character_create_json_schema},
      {"character.duplicate", "CharacterRef", character_ref_json_schema},
      {"character.update", "CharacterUpdate", character_update_json_schema},
      {"character.delete", "CharacterRef", character_ref_json_schema},
      {"character.status", "CharacterStatus", character_status_json_schema},
      {"handout.create", "HandoutCreate", handout_create_json_schema},
      {"handout.update", "HandoutUpdate", handout_update_json_schema},
      {"handout.publish", "HandoutPublish", handout_publish_json_schema},
      {"scene.activate", "SceneActivate", scene_activate_json_schema},
      {"scene.reorder", "SceneReorder", scene_reorder_json_schema},
      {"audio.play", "AudioPlay", audio_play_json_schema},
      {"audio.stop", "AudioStop", audio_stop_json_schema},
      {"audio.set_volume", "AudioVolume", audio_volume_json_schema},
      {"audio.set_loop", "AudioLoop", audio_loop_json_schema},
      {"effect.stop", "IdRef", id_ref_json_schema},
      {"presentation.show", "Presentation", presentation_json_schema},
      {"presentation.hide", "IdRef", id_ref_json_schema},
      {"object.grab_move", "ObjectGrabMove", object_grab_move_json_schema},
      {"interaction.use", "InteractionUse", interaction_use_or_item_store_json_schema},
      {"interaction.place", "InteractionPlace", interaction_place_json_schema},
      {"item.store", "ItemStore", interaction_use_or_item_store_json_schema},
      {"item.retrieve", "ItemRetrieve", item_retrieve_json_schema},
      {"item.reclaim", "ItemStore", interaction_use_or_item_store_json_schema},
      {"item.collect", "ItemStore", interaction_use_or_item_store_json_schema},
      {"item.reset", "ItemStore", interaction_use_or_item_store_json_schema},
      {"automation.run", "AutomationRun", automation_run_json_schema},
      {"voice.channel.create", "VoiceGroupCreate", voice_group_create_json_schema},
      {"voice.channel.update", "VoiceGroupUpdate", voice_group_update_json_schema},
      {"voice.channel.close", "ChannelRef", channel_ref_json_schema},
      {"voice.mute", "VoiceMute", voice_mute_json_schema},
      {"channel.create", "ChannelCreate", channel_create_json_schema},
      {"channel.update", "ChannelUpdate", channel_update_json_schema},
      {"chat.send", "ChatSend", chat_send_json_schema},
      {"dice.request", "ChatSend", chat_send_json_schema},
      {"chat.edit", "ChatEdit", chat_edit_json_schema},
      {"chat.delete", "MessageRef", message_ref_json_schema},
      {"chat.reveal", "ChatReveal", chat_reveal_json_schema},
      {"dice.reveal", "MessageRef", message_ref_json_schema},
      {"edit.batch", "EditBatch", edit_batch_json_schema},
      {"edit.undo", "Empty", empty_body},
      {"edit.redo", "Empty", empty_body},
      {"lease.acquire", "LeaseAcquire", lease_acquire_json_schema},
      {"lease.renew", "LeaseToken", lease_token_json_schema},
      {"lease.release", "LeaseToken", lease_token_json_schema},
  };
  Json alternatives = Json::array();
  for (const Row& row : rows) alternatives.push_back(adjacent_alternative(row.tag, gen.type_form(row.payload, row.body)));
  Json out = Json::object();
  out["oneOf"] = std::move(alternatives);
  return out;
}

}  // namespace vornakel::protocol::schema
