#include "protocol/schema/shared_definitions.hpp"

#include "protocol/commands/precondition.hpp"
#include "protocol/schema/forms.hpp"

namespace vornakel::protocol::schema {

Json empty_json_schema() { return object_schema(); }

Json scalar_json_schema(SchemaGen&) {
  Json out = Json::object();
  out["anyOf"] = Json::array({number_form(), string_form(), boolean_form()});
  return out;
}

Json precondition_json_schema(SchemaGen&) { return plain_record_schema(*codec::Codec<Precondition>::record()); }

Json hex_color_json_schema(SchemaGen&) { return with(string_form(), "pattern", "^#[0-9a-fA-F]{6}$"); }

}  // namespace vornakel::protocol::schema
