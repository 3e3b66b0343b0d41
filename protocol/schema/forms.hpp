#pragma once
// The inline forms in which a property, an item or an alternative is written, and the
// operations that assemble record and union schemas from them.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "protocol/codec/descriptors.hpp"
#include "support/json.hpp"

namespace vornakel::protocol::schema {

Json string_form();
Json boolean_form();
Json number_form();  // 64-bit float
Json int64_form();
Json uint64_form();
Json uint_form();  // machine word, no upper bound written
Json uint8_form();
Json any_form();  // the schema true
Json list_form(Json items);
Json fixed_list_form(Json items, std::uint64_t count);
Json map_form(Json values);

// F or null: a single "type" widens to [T, "null"], any stays any, a reference goes under anyOf.
Json nullable_form(Json form);

// A fresh {"type": "object"}.
Json object_schema();

// The body of a record whose fields are all of plain kinds (text, boolean, numbers, triples
// and quadruples, JSON values and maps, lists of these), from the record's own table: a
// required field is required, an optional member may also be null, a defaulted field that
// may not be null is optional. Refusing unknown keys allows no others.
Json plain_record_schema(const codec::RecordInfo& record);
// A string enumeration in declaration order.
Json string_enum(std::initializer_list<std::string_view> values);

// Places the property under "properties" and, unless optional, appends it to "required".
void add_property(Json& record, std::string_view name, bool optional, Json schema);
inline void add_required(Json& record, std::string_view name, Json schema) {
  add_property(record, name, false, std::move(schema));
}
inline void add_optional(Json& record, std::string_view name, Json schema) {
  add_property(record, name, true, std::move(schema));
}
// An optional property of the form F or null: the most common shape of a field.
inline void add_nullable(Json& record, std::string_view name, Json form) {
  add_property(record, name, true, nullable_form(std::move(form)));
}

// Makes `alternative` an object tagged by `tag` = `value`, the tag first in "required".
void tag_alternative(Json& alternative, std::string_view tag, std::string_view value);
// {"type": "object", "properties": {"type": const, "payload": payload}, "required": [...]}.
Json adjacent_alternative(std::string_view value, Json payload);

// Merges a flattened member: properties join, required names are appended, a "oneOf" or an
// "additionalProperties" is taken over.
void flatten_into(Json& record, const Json& member);
// The catch-all map of further keys: "additionalProperties": true.
void flatten_catch_all(Json& record);

// Adds a keyword beside the form's own and returns it.
Json with(Json form, std::string_view keyword, Json value);

}  // namespace vornakel::protocol::schema
