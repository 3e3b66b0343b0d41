#pragma once
// The world document.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json world_document_json_schema(SchemaGen& gen);
Json world_document_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
