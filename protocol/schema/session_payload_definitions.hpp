/*
 * Declares two kinds of schema builders for session command payloads. Those ending in _json_schema
 * return the body of a type, which a caller can publish under a name or flatten into another
 * object. Those ending in _ref hand such a body to the generator's type_form under a fixed name,
 * for use as a field of another type. The generator belongs to the caller and is passed by
 * reference through nested calls, so one instance serves a whole run of them.
 */
#pragma once
// Payload records of the session commands.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json ready_json_schema(SchemaGen& gen);
Json teleport_ready_json_schema(SchemaGen& gen);
Json block_json_schema(SchemaGen& gen);
Json participant_update_json_schema(SchemaGen& gen);
Json participant_ref_json_schema(SchemaGen& gen);
// Takes no generator, as a list of names embeds no other type; voice_mode_json_schema below is the
// same.
Json role_json_schema();
Json session_settings_json_schema(SchemaGen& gen);
Json voice_mode_json_schema();
Json preferences_update_json_schema(SchemaGen& gen);
Json avatar_set_json_schema(SchemaGen& gen);
Json motion_play_json_schema(SchemaGen& gen);
Json motion_stop_json_schema(SchemaGen& gen);
Json teleport_json_schema(SchemaGen& gen);
Json character_avatar_place_json_schema(SchemaGen& gen);
Json character_body_command_json_schema(SchemaGen& gen);
Json character_release_json_schema(SchemaGen& gen);
Json pose_transform_json_schema(SchemaGen& gen);
Json character_create_json_schema(SchemaGen& gen);
Json character_ref_json_schema(SchemaGen& gen);
Json character_update_json_schema(SchemaGen& gen);
Json character_status_json_schema(SchemaGen& gen);
Json handout_input_json_schema(SchemaGen& gen);
Json handout_create_json_schema(SchemaGen& gen);
Json handout_update_json_schema(SchemaGen& gen);
Json handout_publish_json_schema(SchemaGen& gen);

Json timer_start_json_schema(SchemaGen& gen);
Json timer_ref_json_schema(SchemaGen& gen);
Json scene_reorder_json_schema(SchemaGen& gen);
Json audio_loop_json_schema(SchemaGen& gen);
Json object_grab_move_json_schema(SchemaGen& gen);
// Serves InteractionUse and ItemStore, two names with one content.
Json interaction_use_or_item_store_json_schema(SchemaGen& gen);
Json interaction_place_json_schema(SchemaGen& gen);
Json item_retrieve_json_schema(SchemaGen& gen);
Json automation_run_json_schema(SchemaGen& gen);
Json voice_group_create_json_schema(SchemaGen& gen);
Json voice_group_update_json_schema(SchemaGen& gen);
Json channel_ref_json_schema(SchemaGen& gen);
Json voice_mute_json_schema(SchemaGen& gen);
Json channel_create_json_schema(SchemaGen& gen);
Json channel_update_json_schema(SchemaGen& gen);
Json chat_edit_json_schema(SchemaGen& gen);
Json message_ref_json_schema(SchemaGen& gen);
Json chat_reveal_json_schema(SchemaGen& gen);

// Use these when a type appears as a field. Calling the matching _json_schema function there would
// place the whole body inline in the embedding object.
Json role_ref(SchemaGen& gen);
Json avatar_set_ref(SchemaGen& gen);
Json character_ref_ref(SchemaGen& gen);
Json session_settings_ref(SchemaGen& gen);
Json pose_transform_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
