#include <gtest/gtest.h>

#include <string>

#include "protocol/schema/forms.hpp"
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(SchemaForms, NullableWidensTheWholeForm) {
  struct Case {
    Json form;
    const char* expected;
  };
  const Case cases[] = {
      {uint64_form(), R"({"type": ["integer", "null"], "format": "uint64", "minimum": 0})"},
      {list_form(string_form()), R"({"type": ["array", "null"], "items": {"type": "string"}})"},
      {map_form(any_form()), R"({"type": ["object", "null"], "additionalProperties": true})"},
      {definition_ref("Audience"), R"({"anyOf": [{"$ref": "#/$defs/Audience"}, {"type": "null"}]})"},
      {any_form(), "true"},
  };
  for (const Case& c : cases) EXPECT_TRUE(support::json_equal(nullable_form(c.form), parse(c.expected))) << c.expected;
  // Integer bounds stay integers, float bounds floats.
  EXPECT_TRUE(uint8_form()["maximum"].is_number_unsigned());
}

TEST(SchemaForms, RequiredListsFollowDeclarationAndTagComesFirst) {
  Json record = object_schema();
  add_optional(record, "note", string_form());
  EXPECT_FALSE(record.contains("required"));
  add_required(record, "b", string_form());
  add_required(record, "a", string_form());
  tag_alternative(record, "type", "x.y");
  EXPECT_TRUE(support::json_equal(record["required"], parse(R"(["type", "b", "a"])")));
  EXPECT_TRUE(support::json_equal(record["properties"]["type"], parse(R"({"type": "string", "const": "x.y"})")));

  Json reference = definition_ref("IdRef");
  tag_alternative(reference, "type", "effect.stop");
  EXPECT_TRUE(support::json_equal(reference, parse(R"({"$ref": "#/$defs/IdRef", "type": "object",
      "properties": {"type": {"type": "string", "const": "effect.stop"}}, "required": ["type"]})")));
}

TEST(SchemaForms, FlatteningMergesPropertiesRequiredUnionAndCatchAll) {
  Json member = object_schema();
  add_required(member, "id", string_form());
  add_nullable(member, "name", string_form());
  flatten_catch_all(member);
  member["oneOf"] = Json::array({object_schema()});

  Json record = object_schema();
  add_required(record, "first", string_form());
  flatten_into(record, member);
  add_required(record, "last", boolean_form());
  EXPECT_TRUE(support::json_equal(record["required"], parse(R"(["first", "id", "last"])")));
  EXPECT_EQ(record["properties"].size(), 4u);
  EXPECT_TRUE(support::json_equal(record["additionalProperties"], Json(true)));
  EXPECT_EQ(record["oneOf"].size(), 1u);
}

int node_body_runs = 0;

// A type that refers to itself, as Action does through TimelineStep.
Json node_body(SchemaGen& gen) {
  ++node_body_runs;
  Json out = object_schema();
  add_nullable(out, "next", gen.type_form("Node", node_body));
  add_required(out, "children", list_form(gen.type_form("Node", node_body)));
  return out;
}

TEST(SchemaGen, NameIsAssignedBeforeTheBodyRunsSoRecursionEnds) {
  node_body_runs = 0;
  SchemaGen gen;
  const Json ref = gen.type_form("Node", node_body);
  EXPECT_TRUE(support::json_equal(ref, parse(R"({"$ref": "#/$defs/Node"})")));
  EXPECT_TRUE(support::json_equal(gen.type_form("Node", node_body), ref));
  EXPECT_EQ(node_body_runs, 1);
  ASSERT_EQ(gen.definitions().size(), 1u);
  EXPECT_TRUE(support::json_equal(gen.definitions().at("Node")["properties"]["children"]["items"], ref));

  const Json document = finish_document(object_schema(), "Root", gen);
  EXPECT_TRUE(support::json_equal(document["title"], "Root"));
  EXPECT_TRUE(document["$defs"].contains("Node"));

  SchemaGen empty;
  EXPECT_FALSE(finish_document(object_schema(), "Bare", empty).contains("$defs"));
}

}  // namespace
}  // namespace vornakel::protocol::schema
