#pragma once
// The inline forms in which a property, an item or an alternative is written, and the
// operations that assemble record and union schemas from them.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/descriptors.hpp"
#include "protocol/schema/schema_gen.hpp"
#include "support/json.hpp"

namespace vornakel::protocol::schema {

Json string_form();
Json boolean_form();
Json number_form();  // 64-bit float
Json int64_form();
Json uint64_form();
Json uint_form();  // machine word, no upper bound written
Json uint8_form();
Json uint32_form();
Json any_form();  // the schema true
Json list_form(Json items);
Json fixed_list_form(Json items, std::uint64_t count);
Json map_form(Json values);

// F or null: a single "type" widens to [T, "null"], any stays any, a reference goes under anyOf.
Json nullable_form(Json form);

// A fresh {"type": "object"}.
Json object_schema();

// The form of a value of `type`: plain kinds inline; records, unit enums, tagged enums and
// scalars as references to their named definitions, whose bodies come from their own tables
// (or from the written body of that name). From a record's table: a required field is
// required, an optional member may also be null, a defaulted field that may not be null is
// optional; refusing unknown keys allows no others, a flattened map of extras allows all.
Json type_schema(SchemaGen& gen, const codec::TypeInfo& type);
// The body of a record from its table.
Json record_schema(SchemaGen& gen, const codec::RecordInfo& record);

// What a caller adds to a record's table: the forms of fields that a view shows in a form of
// its own, and the form of a flattened value that has no table (a command's type and payload).
struct RecordParts {
  std::vector<std::pair<std::string_view, Json>> fields;
  std::optional<Json> flattened;
};
Json record_schema(SchemaGen& gen, const codec::RecordInfo& record, const RecordParts& given);
// The body of a tagged enum from its table: one alternative per variant, in declared order.
Json tagged_schema(SchemaGen& gen, const codec::TaggedInfo& info);
// The references to the named definitions of a record, a unit enum and a tagged enum.
Json record_form(SchemaGen& gen, const codec::RecordInfo& record);
Json unit_enum_form(SchemaGen& gen, const codec::EnumInfo& info);
Json tagged_form(SchemaGen& gen, const codec::TaggedInfo& info);

template <class T>
Json form_of(SchemaGen& gen) {
  return type_schema(gen, *codec::Codec<T>::type());
}
template <class T>
Json body_of(SchemaGen& gen) {
  return record_schema(gen, *codec::Codec<T>::record());
}
template <class T>
Json body_of(SchemaGen& gen, const RecordParts& given) {
  return record_schema(gen, *codec::Codec<T>::record(), given);
}

// The body of a named type whose definition says more than its table holds (a note, an
// example, a default, the commands flattened into an envelope); null for a type whose body is
// its table's alone. Every reference to the name, by hand or from a table, meets this body.
SchemaBody written_body(std::string_view name);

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

// Takes the property out of "required" (a form that says more than its table: a value the
// reader needs but a sender may leave out).
void drop_required(Json& record, std::string_view name);

// Makes `alternative` an object tagged by `tag` = `value`, the tag first in "required".
void tag_alternative(Json& alternative, std::string_view tag, std::string_view value);
// {"$ref": record, "type": "object", "properties": {tag: const}, "required": [tag]}.
Json tagged_record_alternative(Json record_ref, std::string_view tag, std::string_view value);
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
