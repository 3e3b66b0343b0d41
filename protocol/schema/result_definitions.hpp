#pragma once
// What comes back from a command: acknowledgements, results and errors.
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {

Json draft_ack_json_schema(SchemaGen& gen);
Json command_result_json_schema(SchemaGen& gen);
Json error_response_json_schema(SchemaGen& gen);
Json error_detail_json_schema(SchemaGen& gen);

Json command_result_ref(SchemaGen& gen);
Json error_detail_ref(SchemaGen& gen);

}  // namespace vornakel::protocol::schema
