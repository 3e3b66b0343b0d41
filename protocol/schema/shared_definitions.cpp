#include "protocol/schema/shared_definitions.hpp"

#include "protocol/schema/forms.hpp"

namespace vornakel::protocol::schema {

Json empty_json_schema() { return object_schema(); }

Json scalar_json_schema(SchemaGen&) {
  Json out = Json::object();
  out["anyOf"] = Json::array({number_form(), string_form(), boolean_form()});
  return out;
}

Json precondition_json_schema(SchemaGen&) {
  Json out = object_schema();
  add_required(out, "entity_type", string_form());
  add_required(out, "entity_id", string_form());
  add_required(out, "revision", uint64_form());
  return out;
}

Json hex_color_json_schema(SchemaGen&) { return with(string_form(), "pattern", "^#[0-9a-fA-F]{6}$"); }

}  // namespace vornakel::protocol::schema
