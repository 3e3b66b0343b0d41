#pragma once
// Small named types that several documents share.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json empty_json_schema();
Json scalar_json_schema(SchemaGen& gen);
Json precondition_json_schema(SchemaGen& gen);
Json hex_color_json_schema(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
