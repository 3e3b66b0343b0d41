#pragma once
// The session command and draft command envelopes, each with its table of commands flattened
// into it.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json session_command_json_schema(SchemaGen& gen);
Json draft_command_json_schema(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
