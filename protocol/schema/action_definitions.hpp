/*
 * Declares two layers of JSON Schema builders: functions that return the full body of a type, and
 * functions that return the form other schemas embed for it. Most body builders receive the
 * generator, through which they can name further types. The transform, parent and target bodies
 * are also used in the table of edit operations, so a change to one of them changes what those
 * edits accept.
 */
#pragma once
// Automation actions, audiences and the records the actions carry.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json action_json_schema(SchemaGen& gen);
Json audience_json_schema(SchemaGen& gen);
Json object_transform_json_schema(SchemaGen& gen);
Json object_visibility_json_schema(SchemaGen& gen);
Json object_collision_json_schema(SchemaGen& gen);
Json object_physics_json_schema(SchemaGen& gen);
Json object_material_json_schema(SchemaGen& gen);
Json object_spawn_json_schema(SchemaGen& gen);
Json object_target_json_schema(SchemaGen& gen);
Json object_parent_json_schema(SchemaGen& gen);
Json action_teleport_json_schema(SchemaGen& gen);
Json state_set_json_schema(SchemaGen& gen);
// Receives no generator, like the audio channel body below, so it has none at hand for naming
// further types.
Json state_scope_json_schema();
Json audio_play_json_schema(SchemaGen& gen);
Json audio_stop_json_schema(SchemaGen& gen);
Json audio_volume_json_schema(SchemaGen& gen);
Json audio_channel_json_schema();
Json scene_activate_json_schema(SchemaGen& gen);
Json performance_json_schema(SchemaGen& gen);
Json id_ref_json_schema(SchemaGen& gen);
Json presentation_json_schema(SchemaGen& gen);
Json chat_send_json_schema(SchemaGen& gen);
Json event_emit_json_schema(SchemaGen& gen);
Json automation_event_json_schema(SchemaGen& gen);
Json timeline_start_json_schema(SchemaGen& gen);
Json timeline_step_json_schema(SchemaGen& gen);

// Forms of the named types used across the definition groups.
Json transform_ref(SchemaGen& gen);
Json audience_ref(SchemaGen& gen);
Json action_ref(SchemaGen& gen);
Json audio_channel_ref(SchemaGen& gen);
Json state_scope_ref(SchemaGen& gen);

// {"$ref": record, "type": "object", "properties": {tag: const}, "required": [tag]}.
Json tagged_record_alternative(Json record_ref, std::string_view tag, std::string_view value);

}  // namespace vornakel::protocol::schema
