#pragma once
// The world document, its objects, collection entries and character inputs.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json world_document_json_schema(SchemaGen& gen);
Json document_object_json_schema(SchemaGen& gen);
Json object_kind_json_schema();
Json model_lod_level_json_schema(SchemaGen& gen);
Json authoring_resource_json_schema(SchemaGen& gen);
Json scene_enter_action_json_schema(SchemaGen& gen);
Json character_input_json_schema(SchemaGen& gen);
// The character fields record: only ever merged into another record.
Json character_fields_json_schema(SchemaGen& gen);
Json status_field_json_schema(SchemaGen& gen);
Json parameter_field_json_schema(SchemaGen& gen);
Json palette_entry_json_schema(SchemaGen& gen);
Json expression_json_schema(SchemaGen& gen);
Json character_private_field_json_schema();
Json status_mode_json_schema();

// The character fields with the item form of `statuses` chosen by the caller.
Json character_fields_with_statuses(SchemaGen& gen, Json status_item);

Json world_document_ref(SchemaGen& gen);
Json document_object_ref(SchemaGen& gen);
Json authoring_resource_ref(SchemaGen& gen);
Json character_input_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
