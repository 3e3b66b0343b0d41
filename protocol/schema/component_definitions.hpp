#pragma once
// Scene presets and the rendering components with their PBR materials.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json scene_environment_json_schema(SchemaGen& gen);
Json scene_preset_json_schema(SchemaGen& gen);

Json rendering_component_json_schema(SchemaGen& gen);
// The written bodies of the component records (their tables and the forms they cannot say).
Json subsurface_json_schema(SchemaGen& gen);
Json subsurface_material_json_schema(SchemaGen& gen);
Json volumetric_fog_json_schema(SchemaGen& gen);
Json rain_json_schema(SchemaGen& gen);
Json effect_volume_dimension_json_schema();
Json interior_material_json_schema(SchemaGen& gen);
Json interior_parameters_json_schema(SchemaGen& gen);
Json pbr_material_json_schema(SchemaGen& gen);
Json pbr_parameters_json_schema(SchemaGen& gen);
Json pbr_uv_transform_json_schema(SchemaGen& gen);
Json image_asset_id_json_schema(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
