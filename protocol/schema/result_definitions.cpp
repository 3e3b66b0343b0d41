/*
 * Builds the object schemas for command results, acknowledgements and errors. The two outer
 * bodies, for the acknowledgement and the error response, reach their inner type through a _ref
 * function, which registers it with the generator and returns a reference.
 */
#include "protocol/schema/result_definitions.hpp"

#include <string_view>

#include "protocol/schema/forms.hpp"

namespace vornakel::protocol::schema {

// The string is the key under "$defs" and the type's whole identity: a second body registered
// under the same name in one document would never run, and its users would get this definition.
Json command_result_ref(SchemaGen& gen) { return gen.type_form("CommandResult", command_result_json_schema); }
Json error_detail_ref(SchemaGen& gen) { return gen.type_form("ErrorDetail", error_detail_json_schema); }

Json draft_ack_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "operation_id", string_form());
  add_required(out, "draft_revision", uint64_form());
  add_required(out, "result", command_result_ref(gen));
  return out;
}

// The generator is unnamed because no field here uses a named type; the parameter stays so that
// the function fits SchemaBody.
Json command_result_json_schema(SchemaGen&) {
  Json out = object_schema();
  for (std::string_view name : {"automation_id", "status"}) add_nullable(out, name, string_form());
  add_nullable(out, "action_count", uint64_form());
  for (std::string_view name : {"character_id", "message_id", "timer_id", "timeline_id", "channel_id", "request_id"})
    add_nullable(out, name, string_form());
  add_nullable(out, "ready", boolean_form());
  add_nullable(out, "token", string_form());
  add_nullable(out, "generation", uint64_form());
  // A string, unlike the unsigned "generation" above, so the two fields do not share a form.
  add_nullable(out, "presence_generation", string_form());
  add_nullable(out, "expires_at", int64_form());
  add_optional(out, "changed", any_form());
  flatten_catch_all(out);
  return out;
}

Json error_response_json_schema(SchemaGen& gen) {
  Json out = object_schema();
  add_required(out, "error", error_detail_ref(gen));
  return out;
}

Json error_detail_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "code", string_form());
  add_required(out, "message", string_form());
  return out;
}

}  // namespace vornakel::protocol::schema
