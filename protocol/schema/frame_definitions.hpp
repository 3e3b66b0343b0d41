#pragma once
// Frames of a live session connection in both directions, presence poses, physics reports and
// the acknowledgement of a session command.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json client_frame_json_schema(SchemaGen& gen);
Json presence_pose_json_schema(SchemaGen& gen);
Json avatar_stance_json_schema();
Json physics_readiness_json_schema(SchemaGen& gen);
Json physics_object_state_json_schema(SchemaGen& gen);
Json physics_update_json_schema(SchemaGen& gen);

Json session_ack_json_schema(SchemaGen& gen);
Json personal_command_view_json_schema(SchemaGen& gen);
Json command_projection_delta_json_schema(SchemaGen& gen);
Json projection_frame_json_schema(SchemaGen& gen);
Json projection_update_frame_json_schema(SchemaGen& gen);
Json projection_delta_frame_json_schema(SchemaGen& gen);
Json server_frame_json_schema(SchemaGen& gen);

Json server_frame_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
