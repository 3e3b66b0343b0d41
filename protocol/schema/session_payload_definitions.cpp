#include "protocol/schema/session_payload_definitions.hpp"

#include <string_view>
#include <utility>

#include "protocol/schema/action_definitions.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/world_definitions.hpp"

namespace vornakel::protocol::schema {

Json role_ref(SchemaGen& gen) { return gen.type_form("Role", role_json_schema); }
Json avatar_set_ref(SchemaGen& gen) { return gen.type_form("AvatarSet", avatar_set_json_schema); }
Json character_ref_ref(SchemaGen& gen) { return gen.type_form("CharacterRef", character_ref_json_schema); }
Json session_settings_ref(SchemaGen& gen) { return gen.type_form("SessionSettings", session_settings_json_schema); }
Json pose_transform_ref(SchemaGen& gen) { return gen.type_form("PoseTransform", pose_transform_json_schema); }

namespace {

Json position_form() { return fixed_list_form(number_form(), 3); }
Json rotation_form() { return fixed_list_form(number_form(), 4); }

Json single_required(std::string_view name, Json form) {
  Json out = object_schema();
  add_required(out, name, std::move(form));
  return out;
}

Json refusing_object() {
  Json out = object_schema();
  out["additionalProperties"] = false;
  return out;
}

Json handout_input_ref(SchemaGen& gen) { return gen.type_form("HandoutInput", handout_input_json_schema); }

}  // namespace

Json ready_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_nullable(out, "loaded_asset_ids", list_form(string_form()));
  return out;
}

Json teleport_ready_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "event_id", string_form());
  add_nullable(out, "loaded_asset_ids", list_form(string_form()));
  return out;
}

Json block_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "participant_id", string_form());
  add_required(out, "blocked", boolean_form());
  return out;
}

Json participant_update_json_schema(SchemaGen& gen) {
  Json out = refusing_object();
  add_required(out, "participant_id", string_form());
  add_nullable(out, "display_name", string_form());
  add_nullable(out, "role", role_ref(gen));
  return out;
}

Json participant_ref_json_schema(SchemaGen&) { return single_required("participant_id", string_form()); }

Json role_json_schema() { return string_enum({"gm", "pl", "spectator"}); }

Json session_settings_json_schema(SchemaGen& gen) {
  Json out = refusing_object();
  add_nullable(out, "dice_system", string_form());
  add_nullable(out, "voice_mode", gen.type_form("VoiceMode", voice_mode_json_schema));
  add_optional(out, "show_nameplates", boolean_form());
  return out;
}

Json voice_mode_json_schema() { return string_enum({"off", "proximity", "group"}); }

Json preferences_update_json_schema(SchemaGen&) {
  Json out = object_schema();
  for (std::string_view name : {"audio", "locomotion", "ui", "chat", "accessibility"})
    add_nullable(out, name, map_form(any_form()));
  return out;
}

Json avatar_set_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_nullable(out, "asset_id", string_form());
  add_nullable(out, "preset", string_form());
  add_nullable(out, "height", number_form());
  add_nullable(out, "set_id", string_form());
  add_nullable(out, "set_revision", uint64_form());
  add_nullable(out, "motions", map_form(any_form()));
  add_nullable(out, "rotation_y", number_form());
  add_nullable(out, "eye_height", number_form());
  return out;
}

Json motion_play_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "motion_asset_id", string_form());
  add_required(out, "loop", boolean_form());
  add_required(out, "motion_target_generation", string_form());
  add_nullable(out, "avatar_asset_id", string_form());
  add_required(out, "intent_seq", uint64_form());
  add_nullable(out, "possession_character_id", string_form());
  return out;
}

Json motion_stop_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "motion_target_generation", string_form());
  add_required(out, "intent_seq", uint64_form());
  add_nullable(out, "playback_id", string_form());
  return out;
}

Json teleport_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "position", position_form());
  add_nullable(out, "rotation", rotation_form());
  return out;
}

Json character_avatar_place_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "character_id", string_form());
  add_nullable(out, "position", position_form());
  add_nullable(out, "rotation", rotation_form());
  return out;
}

Json character_body_command_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "character_id", string_form());
  add_nullable(out, "body", pose_transform_ref(gen));
  return out;
}

Json character_release_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "body", pose_transform_ref(gen));
  return out;
}

Json pose_transform_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "position", position_form());
  add_required(out, "rotation", rotation_form());
  add_nullable(out, "tracked", boolean_form());
  return out;
}

Json character_create_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "character", character_input_ref(gen));
  flatten_into(out, character_input_json_schema(gen));
  return out;
}

Json character_ref_json_schema(SchemaGen&) { return single_required("character_id", string_form()); }

Json character_update_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "character_id", string_form());
  add_required(out, "changes", character_input_ref(gen));
  return out;
}

Json character_status_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "character_id", string_form());
  add_required(out, "status_id", string_form());
  add_required(out, "value", number_form());
  add_nullable(out, "mode", gen.type_form("StatusMode", status_mode_json_schema));
  return out;
}

Json handout_input_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "id", string_form());
  add_nullable(out, "title", string_form());
  add_nullable(out, "body", string_form());
  add_nullable(out, "asset_ids", list_form(string_form()));
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json handout_create_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_nullable(out, "handout", handout_input_ref(gen));
  flatten_into(out, handout_input_json_schema(gen));
  return out;
}

Json handout_update_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "handout_id", string_form());
  add_required(out, "changes", handout_input_ref(gen));
  return out;
}

Json handout_publish_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "handout_id", string_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json timer_start_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "duration_ms", int64_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "scene_id", string_form());
  return out;
}

Json timer_ref_json_schema(SchemaGen&) { return single_required("timer_id", string_form()); }

Json scene_reorder_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "scene_ids", list_form(string_form()));
  add_required(out, "expected_revision", uint64_form());
  return out;
}

Json audio_loop_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "loop", boolean_form());
  add_nullable(out, "channel", audio_channel_ref(gen));
  return out;
}

Json object_grab_move_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "object_id", string_form());
  add_required(out, "token", string_form());
  add_required(out, "generation", uint64_form());
  add_required(out, "transform", transform_ref(gen));
  return out;
}

Json interaction_use_or_item_store_json_schema(SchemaGen&) { return single_required("object_id", string_form()); }

Json interaction_place_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "object_id", string_form());
  add_required(out, "token", string_form());
  add_required(out, "generation", uint64_form());
  add_nullable(out, "velocity", position_form());
  add_nullable(out, "socket_id", string_form());
  return out;
}

Json item_retrieve_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "object_id", string_form());
  add_required(out, "position", position_form());
  return out;
}

Json automation_run_json_schema(SchemaGen&) {
  Json out = refusing_object();
  add_required(out, "automation_id", string_form());
  add_nullable(out, "confirmed", boolean_form());
  return out;
}

Json voice_group_create_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "name", string_form());
  add_required(out, "participant_ids", list_form(string_form()));
  return out;
}

Json voice_group_update_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "channel_id", string_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "participant_ids", list_form(string_form()));
  return out;
}

Json channel_ref_json_schema(SchemaGen&) { return single_required("channel_id", string_form()); }

Json voice_mute_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "participant_id", string_form());
  add_nullable(out, "muted", boolean_form());
  return out;
}

Json channel_create_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "name", string_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json channel_update_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "channel_id", string_form());
  add_nullable(out, "name", string_form());
  add_nullable(out, "archived", boolean_form());
  add_nullable(out, "audience", audience_ref(gen));
  return out;
}

Json chat_edit_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "message_id", string_form());
  add_required(out, "text", string_form());
  return out;
}

Json message_ref_json_schema(SchemaGen&) { return single_required("message_id", string_form()); }

Json chat_reveal_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "channel_id", string_form());
  add_required(out, "message_ids", list_form(string_form()));
  return out;
}

}  // namespace vornakel::protocol::schema
