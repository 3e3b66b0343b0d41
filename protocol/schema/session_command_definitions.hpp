#pragma once
// The session command envelope with the command table flattened into it.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json session_command_json_schema(SchemaGen& gen);
Json command_json_schema(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
