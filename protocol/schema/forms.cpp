/*
 * Provides the building blocks of the schema generator: forms for basic types, the translation of
 * codec tables into schemas, and helpers that edit a schema in place. type_schema and
 * record_schema call each other to walk nested types, and named types go through named_form, which
 * prefers a hand-written body over the table. Forms are passed and returned by value, so changing
 * one does not affect another. The in-place helpers expect an object schema and create missing
 * "properties" and "required" members as they go.
 */
#include "protocol/schema/forms.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace vornakel::protocol::schema {

namespace {

Json typed(std::string_view type) {
  Json out = Json::object();
  out["type"] = std::string(type);
  return out;
}

// The format names the width but is an annotation for many validators, so the callers add numeric
// bounds where they want a range enforced.
Json integer_form(std::string_view format) {
  Json out = typed("integer");
  out["format"] = std::string(format);
  return out;
}

}  // namespace

Json string_form() { return typed("string"); }
Json boolean_form() { return typed("boolean"); }

Json number_form() {
  Json out = typed("number");
  out["format"] = "double";
  return out;
}

Json int64_form() { return integer_form("int64"); }

// Only the lower bound is written; the upper limit of the type is left to the format.
Json uint64_form() {
  Json out = integer_form("uint64");
  out["minimum"] = std::uint64_t{0};
  return out;
}

Json uint_form() {
  Json out = integer_form("uint");
  out["minimum"] = std::uint64_t{0};
  return out;
}

// Both bounds are written, so 255 passes and 256 is refused even by a validator that ignores the
// format.
Json uint8_form() {
  Json out = integer_form("uint8");
  out["minimum"] = std::uint64_t{0};
  out["maximum"] = std::uint64_t{255};
  return out;
}

Json uint32_form() {
  Json out = integer_form("uint32");
  out["minimum"] = std::uint64_t{0};
  out["maximum"] = std::uint64_t{4294967295};
  return out;
}

// The schema true accepts every value, including null, which nullable_form relies on.
Json any_form() { return Json(true); }

Json list_form(Json items) {
  Json out = typed("array");
  out["items"] = std::move(items);
  return out;
}

// Equal limits fix the length: with a count of 3, lists of two or four entries are refused.
Json fixed_list_form(Json items, std::uint64_t count) {
  Json out = list_form(std::move(items));
  out["minItems"] = count;
  out["maxItems"] = count;
  return out;
}

Json map_form(Json values) {
  Json out = typed("object");
  out["additionalProperties"] = std::move(values);
  return out;
}

// Picks the shortest way to admit null. A boolean schema is returned unchanged, a single type name
// is widened, so "string" becomes ["string", "null"], and anything else, such as a reference, is
// wrapped in anyOf beside a null type.
Json nullable_form(Json form) {
  if (form.is_boolean()) return form;
  if (const Json* type = support::json_member(form, "type"); type != nullptr && type->is_string()) {
    // type points into form, so the new array takes its copy of the old value before form["type"]
    // is replaced.
    Json widened = Json::array({*type, "null"});
    form["type"] = std::move(widened);
    return form;
  }
  Json out = Json::object();
  out["anyOf"] = Json::array({std::move(form), typed("null")});
  return out;
}

Json object_schema() { return typed("object"); }

namespace {

// Null, lists and objects match none of the three alternatives, so a scalar is a number, a string
// or a boolean.
Json scalar_schema() {
  Json out = Json::object();
  out["anyOf"] = Json::array({number_form(), string_form(), boolean_form()});
  return out;
}

Json enum_values_schema(const codec::EnumInfo& info) {
  Json out = typed("string");
  Json list = Json::array();
  for (std::string_view value : info.names) list.push_back(std::string(value));
  out["enum"] = std::move(list);
  return out;
}

}  // namespace

// Each variant is its tag beside its record: a struct variant's fields inline, a named
// record by reference.
Json tagged_schema(SchemaGen& gen, const codec::TaggedInfo& info) {
  Json alternatives = Json::array();
  for (std::size_t i = 0; i < info.names.size(); ++i) {
    // names and variant_records are parallel lists, so entry i of one must describe the same
    // variant as entry i of the other. The record is reached through a function call and must not
    // be null.
    const codec::RecordInfo& variant = *info.variant_records[i]();
    if (variant.struct_variant) {
      // Built as a full body, so the fields of a struct variant appear inside the alternative and
      // the variant is not registered under a name of its own.
      Json alternative = record_schema(gen, variant);
      tag_alternative(alternative, info.tag, info.names[i]);
      alternatives.push_back(std::move(alternative));
    } else {
      alternatives.push_back(tagged_record_alternative(record_form(gen, variant), info.tag, info.names[i]));
    }
  }
  Json out = Json::object();
  out["oneOf"] = std::move(alternatives);
  return out;
}

namespace {

// The reference to a named type: its written body when it has one, else the one its table gives.
template <class Build>
Json named_form(SchemaGen& gen, std::string_view name, Build&& build) {
  // A null result from written_body means that no hand-written body exists for the name, and the
  // table's builder is then handed to the generator.
  if (SchemaBody written = written_body(name)) return gen.type_form(name, written);
  return gen.define(name, std::forward<Build>(build));
}

}  // namespace

Json record_form(SchemaGen& gen, const codec::RecordInfo& record) {
  return named_form(gen, record.name, [&] { return record_schema(gen, record); });
}

Json unit_enum_form(SchemaGen& gen, const codec::EnumInfo& info) {
  return named_form(gen, info.name, [&] { return enum_values_schema(info); });
}

Json tagged_form(SchemaGen& gen, const codec::TaggedInfo& info) {
  return named_form(gen, info.name, [&] { return tagged_schema(gen, info); });
}

// Maps one table type to its form, calling itself for the element of a list, map or optional.
// Records, enums, tagged types and named text go through named_form, so they are registered by
// name and not repeated inline.
Json type_schema(SchemaGen& gen, const codec::TypeInfo& type) {
  using codec::FieldKind;
  switch (type.kind) {
    case FieldKind::text: return type.name.empty() ? string_form() : named_form(gen, type.name, string_form);
    case FieldKind::boolean: return boolean_form();
    case FieldKind::u64: return uint64_form();
    // Small integers share the u32 kind and are told apart by their maximum: 255 gives the uint8
    // form, and other maxima give the full 32-bit range.
    case FieldKind::u32: return type.maximum == UINT8_MAX ? uint8_form() : uint32_form();
    case FieldKind::i64: return int64_form();
    case FieldKind::f64: return number_form();
    case FieldKind::triple: return fixed_list_form(number_form(), 3);
    case FieldKind::quadruple: return fixed_list_form(number_form(), 4);
    case FieldKind::json_value: return any_form();
    case FieldKind::json_object: return map_form(any_form());
    case FieldKind::list:
      // A length of 0 means a list of free length; another value fixes the number of entries.
      return type.length != 0 ? fixed_list_form(type_schema(gen, *type.element()), type.length)
                              : list_form(type_schema(gen, *type.element()));
    case FieldKind::map: return map_form(type_schema(gen, *type.element()));
    // Returns the inner form without null. For a field, null is added by record_schema, which also
    // knows the field's presence.
    case FieldKind::optional: return type_schema(gen, *type.element());
    case FieldKind::scalar: return named_form(gen, "Scalar", scalar_schema);
    case FieldKind::record: return record_form(gen, *type.record());
    case FieldKind::unit_enum: return unit_enum_form(gen, *type.unit_enum());
    case FieldKind::tagged: return tagged_form(gen, *type.tagged());
  }
  // Every kind has a form above; a value outside the enumeration is a fault of the tables.
  std::abort();
}

Json record_schema(SchemaGen& gen, const codec::RecordInfo& record) { return record_schema(gen, record, RecordParts{}); }

Json record_schema(SchemaGen& gen, const codec::RecordInfo& record, const RecordParts& given) {
  Json out = object_schema();
  // Set before flattening, because a flattened part may replace it: extras turn it into true, and
  // a flattened record brings its own value if it has one.
  if (record.unknown == codec::UnknownKeys::refuse) out["additionalProperties"] = false;
  for (const codec::FieldInfo& field : record.fields) {
    // The table drives the loop, so a given form whose name matches no field has no effect and
    // raises no error. If a name is given twice, the first entry is used.
    auto named = std::find_if(given.fields.begin(), given.fields.end(),
                              [&](const auto& entry) { return entry.first == field.name; });
    Json form = named != given.fields.end() ? named->second : type_schema(gen, *field.type());
    // Required wins over the other cases. An optional member that is not required also accepts
    // null, unless its presence is defaulted_not_null; the remaining fields may be left out but
    // not set to null.
    if (field.presence == codec::Presence::required) add_required(out, field.name, std::move(form));
    else if (field.member_is_optional && field.presence != codec::Presence::defaulted_not_null)
      add_nullable(out, field.name, std::move(form));
    else add_optional(out, field.name, std::move(form));
  }
  switch (record.flatten.kind) {
    case codec::FlattenInfo::Kind::none: break;
    case codec::FlattenInfo::Kind::extras: flatten_catch_all(out); break;
    // Uses record_schema and not record_form, since flatten_into copies properties and a bare
    // reference has none to copy.
    case codec::FlattenInfo::Kind::record: flatten_into(out, record_schema(gen, *record.flatten.record())); break;
    case codec::FlattenInfo::Kind::value:
      // A flattened value without a table of its own has its form given by the caller.
      if (!given.flattened) std::abort();
      flatten_into(out, *given.flattened);
      break;
  }
  return out;
}

Json string_enum(std::initializer_list<std::string_view> values) {
  Json out = typed("string");
  Json list = Json::array();
  for (std::string_view value : values) list.push_back(std::string(value));
  out["enum"] = std::move(list);
  return out;
}

// Replaces an existing property of the same name, but appends to "required" without looking for
// duplicates. A required name should therefore be added once, as JSON Schema wants the entries of
// that list to be unique.
void add_property(Json& record, std::string_view name, bool optional, Json schema) {
  record["properties"][std::string(name)] = std::move(schema);
  if (!optional) {
    Json& required = record["required"];
    if (!required.is_array()) required = Json::array();
    required.push_back(std::string(name));
  }
}

// Makes a property optional while keeping its form. Nothing happens if there is no required list,
// and removing the last name leaves an empty list behind.
void drop_required(Json& record, std::string_view name) {
  Json* required = support::json_member(record, "required");
  if (required == nullptr || !required->is_array()) return;
  const Json key(std::string{name});
  required->erase(std::remove_if(required->begin(), required->end(),
                                 [&](const Json& entry) { return support::json_equal(entry, key); }),
                  required->end());
}

// Works on an inline body as well as on a reference, where the keywords are placed beside "$ref".
// The tag goes to the front of the required list, ahead of the record's own fields.
void tag_alternative(Json& alternative, std::string_view tag, std::string_view value) {
  alternative["type"] = "object";
  Json tag_schema = typed("string");
  tag_schema["const"] = std::string(value);
  alternative["properties"][std::string(tag)] = std::move(tag_schema);
  Json& required = alternative["required"];
  if (!required.is_array()) required = Json::array();
  required.insert(required.begin(), std::string(tag));
}

Json tagged_record_alternative(Json record_ref, std::string_view tag, std::string_view value) {
  tag_alternative(record_ref, tag, value);
  return record_ref;
}

// The tag and the data stay in separate keys, so a payload may have a "type" field of its own
// without clashing with the tag.
Json adjacent_alternative(std::string_view value, Json payload) {
  Json alternative = object_schema();
  Json tag_schema = typed("string");
  tag_schema["const"] = std::string(value);
  alternative["properties"]["type"] = std::move(tag_schema);
  alternative["properties"]["payload"] = std::move(payload);
  alternative["required"] = Json::array({"type", "payload"});
  return alternative;
}

// Carries over properties, required names, oneOf and additionalProperties. Other keywords of the
// member, such as description, examples or dependentSchemas, are dropped, and a property of the
// same name in the record is replaced.
void flatten_into(Json& record, const Json& member) {
  if (const Json* properties = support::json_member(member, "properties")) {
    for (auto it = properties->begin(); it != properties->end(); ++it) record["properties"][it.key()] = it.value();
  }
  if (const Json* required = support::json_member(member, "required"); required != nullptr && required->is_array()) {
    Json& out = record["required"];
    if (!out.is_array()) out = Json::array();
    for (const Json& name : *required) out.push_back(name);
  }
  // An existing oneOf is replaced, not combined, so a record can hold one flattened tagged member;
  // a second would discard the alternatives of the first.
  if (const Json* one_of = support::json_member(member, "oneOf")) record["oneOf"] = *one_of;
  if (const Json* additional = support::json_member(member, "additionalProperties"))
    record["additionalProperties"] = *additional;
}

void flatten_catch_all(Json& record) { record["additionalProperties"] = true; }

// Works on its own copy of the form and returns it, which lets calls be nested. A keyword that is
// already set gets the new value.
Json with(Json form, std::string_view keyword, Json value) {
  form[std::string(keyword)] = std::move(value);
  return form;
}

}  // namespace vornakel::protocol::schema
