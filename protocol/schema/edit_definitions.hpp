#pragma once
// Edit operations, the draft command and the lease and batch payloads it shares with sessions.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json edit_operation_json_schema(SchemaGen& gen);
Json document_initial_scene_json_schema(SchemaGen& gen);
Json document_model_lod_json_schema(SchemaGen& gen);
Json object_create_json_schema(SchemaGen& gen);
Json input_object_json_schema(SchemaGen& gen);
Json object_component_json_schema(SchemaGen& gen);
Json object_rename_json_schema(SchemaGen& gen);
Json object_scene_json_schema(SchemaGen& gen);
Json collection_upsert_json_schema(SchemaGen& gen);
// Serves CollectionDelete and LeaseResource, two names with one content.
Json collection_entry_json_schema(SchemaGen& gen);
Json collection_json_schema();
Json legacy_edit_json_schema(SchemaGen& gen);

Json draft_command_json_schema(SchemaGen& gen);
Json draft_operation_json_schema(SchemaGen& gen);
Json edit_batch_json_schema(SchemaGen& gen);
Json lease_acquire_json_schema(SchemaGen& gen);
Json lease_mode_json_schema();
Json lease_token_json_schema(SchemaGen& gen);

Json precondition_list_form(SchemaGen& gen);
Json empty_ref(SchemaGen& gen);
Json edit_batch_ref(SchemaGen& gen);
Json lease_acquire_ref(SchemaGen& gen);
Json lease_token_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
