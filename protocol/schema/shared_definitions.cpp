/*
 * Builds the schema of a colour string such as #1A2b3c.
 */
#include "protocol/schema/shared_definitions.hpp"

#include "protocol/schema/forms.hpp"

namespace vornakel::protocol::schema {

// The anchors are needed because schema patterns match anywhere in a string; with them #fff and
// #1A2b3c00 both fail.
Json hex_color_json_schema(SchemaGen&) { return with(string_form(), "pattern", "^#[0-9a-fA-F]{6}$"); }

}  // namespace vornakel::protocol::schema
