#pragma once
// Small named types that several documents share.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json hex_color_json_schema(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
