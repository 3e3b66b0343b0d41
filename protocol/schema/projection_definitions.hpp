/*
 * Pairs functions that build a definition's body with functions that return a reference to such a
 * body by name. Other schema units use the references, so a shared body is written once and
 * changes for all its users together.
 */
#pragma once
// The view of a session that one participant receives, with its characters and HUD summary.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json projected_character_json_schema(SchemaGen& gen);
Json projected_status_field_json_schema(SchemaGen& gen);
Json character_hud_value_json_schema(SchemaGen& gen);
// Takes no generator, as the body is a plain string enumeration.
Json hidden_character_value_json_schema();
Json character_avatar_placement_json_schema(SchemaGen& gen);
Json character_hud_entry_json_schema(SchemaGen& gen);
Json character_hud_status_json_schema(SchemaGen& gen);

Json session_projection_json_schema(SchemaGen& gen);
Json projected_participant_json_schema(SchemaGen& gen);
Json capability_json_schema();
Json session_status_json_schema();
Json chat_message_json_schema(SchemaGen& gen);
Json manual_control_json_schema(SchemaGen& gen);
Json scene_spawn_point_json_schema(SchemaGen& gen);

Json session_projection_ref(SchemaGen& gen);
Json projected_participant_ref(SchemaGen& gen);
Json chat_message_ref(SchemaGen& gen);
Json session_status_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
