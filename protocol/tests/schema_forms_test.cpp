/*
 * Tests the building blocks of the schemas: small form functions, record and union bodies derived
 * from codec tables, and the SchemaGen that collects named definitions. Asking for a named type
 * returns a $ref and stores the body in the generator, so the checks look at both the returned
 * form and gen.definitions(). The Probe types drive these paths with different field presences,
 * containers and union variants in one record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// A record that meets every form a field can take.
enum class ProbeMood { calm, loud };
VORNAKEL_UNIT_ENUM(ProbeMood, "calm", "loud")

struct ProbeLeaf {
  std::string id;
};
// With ignore_unknown_keys the schema has no additionalProperties entry; refuse_unknown_keys on
// ProbeRecord gives additionalProperties false.
VORNAKEL_RECORD(ProbeLeaf, ignore_unknown_keys, VORNAKEL_FIELD(id))

struct ProbeInline {
  std::vector<std::string> ids;
  std::optional<bool> loud;
};
// As a struct variant it gets no definition: its fields appear inside the ProbeChoice alternative
// beside the tag. The defaulted loud accepts null and stays out of the required list.
VORNAKEL_RECORD_NAMED(ProbeInline, "ProbeChoice::Inline", struct_variant, VORNAKEL_FIELD(ids),
                      VORNAKEL_FIELD(loud, defaulted))

enum class ProbeChoiceType { leaf, inline_ids };
struct ProbeChoice : codec::TaggedValue<ProbeChoiceType, ProbeLeaf, ProbeInline> {};
VORNAKEL_TAGGED(ProbeChoice, "kind", VORNAKEL_VARIANT("leaf", ProbeLeaf), VORNAKEL_VARIANT("inline", ProbeInline))

struct ProbeRecord {
  ProbeLeaf leaf;
  std::optional<ProbeLeaf> maybe_leaf;
  std::vector<ProbeLeaf> leaves;
  std::optional<std::map<std::string, ProbeMood>> moods;
  ProbeChoice choice;
  codec::Scalar value;
  std::uint32_t count = 0;
  std::optional<ProbeMood> mood;
};
// The presence word settles both null and required. An optional field accepts null and is not
// required; mood, defaulted_not_null, may be left out but keeps a plain reference, so its form
// does not admit null. Fields without a word are required.
VORNAKEL_RECORD(ProbeRecord, refuse_unknown_keys, VORNAKEL_FIELD(leaf), VORNAKEL_FIELD(maybe_leaf, optional),
                VORNAKEL_FIELD(leaves), VORNAKEL_FIELD(moods, optional), VORNAKEL_FIELD(choice),
                VORNAKEL_FIELD(value), VORNAKEL_FIELD(count), VORNAKEL_FIELD(mood, defaulted_not_null))

TEST(SchemaForms, NullableWidensTheWholeForm) {
  struct Case {
    Json form;
    const char* expected;
  };
  // A form with a type has null added to it. A reference has no type to widen and becomes an anyOf
  // with null, and any_form stays true because it accepts null already.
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
  // An optional field leaves no empty required list behind.
  EXPECT_FALSE(record.contains("required"));
  add_required(record, "b", string_form());
  add_required(record, "a", string_form());
  // Called last, yet type ends up first, while b and a keep the order in which they were added.
  tag_alternative(record, "type", "x.y");
  EXPECT_TRUE(support::json_equal(record["required"], parse(R"(["type", "b", "a"])")));
  EXPECT_TRUE(support::json_equal(record["properties"]["type"], parse(R"({"type": "string", "const": "x.y"})")));

  // A reference can be an alternative too. The tag goes beside $ref, and type, properties and
  // required are created for it because the reference had none.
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
  // Flattened names enter at this point of the order, so id lands between first and last. The
  // member's name is nullable and not required, which leaves four properties but three required
  // names.
  flatten_into(record, member);
  add_required(record, "last", boolean_form());
  EXPECT_TRUE(support::json_equal(record["required"], parse(R"(["first", "id", "last"])")));
  EXPECT_EQ(record["properties"].size(), 4u);
  EXPECT_TRUE(support::json_equal(record["additionalProperties"], Json(true)));
  EXPECT_EQ(record["oneOf"].size(), 1u);
}

TEST(SchemaForms, RecordBodiesFollowTheirTablesThroughReferences) {
  SchemaGen gen;
  // One request is enough: the body of ProbeRecord asks for the types of its fields, which
  // register theirs in turn.
  const Json ref = form_of<ProbeRecord>(gen);
  EXPECT_TRUE(support::json_equal(ref, definition_ref("ProbeRecord")));
  struct Case {
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {"ProbeRecord", R"({"type": "object", "additionalProperties": false,
          "properties": {
            "leaf": {"$ref": "#/$defs/ProbeLeaf"},
            "maybe_leaf": {"anyOf": [{"$ref": "#/$defs/ProbeLeaf"}, {"type": "null"}]},
            "leaves": {"type": "array", "items": {"$ref": "#/$defs/ProbeLeaf"}},
            "moods": {"type": ["object", "null"], "additionalProperties": {"$ref": "#/$defs/ProbeMood"}},
            "choice": {"$ref": "#/$defs/ProbeChoice"},
            "value": {"$ref": "#/$defs/Scalar"},
            "count": {"type": "integer", "format": "uint32", "minimum": 0, "maximum": 4294967295},
            "mood": {"$ref": "#/$defs/ProbeMood"}},
          "required": ["leaf", "leaves", "choice", "value", "count"]})"},
      {"ProbeLeaf", R"({"type": "object", "properties": {"id": {"type": "string"}}, "required": ["id"]})"},
      {"ProbeMood", R"({"type": "string", "enum": ["calm", "loud"]})"},
      // A named variant by reference beside its tag; a struct variant's fields inline.
      {"ProbeChoice", R"({"oneOf": [
          {"$ref": "#/$defs/ProbeLeaf", "type": "object",
           "properties": {"kind": {"type": "string", "const": "leaf"}}, "required": ["kind"]},
          {"type": "object",
           "properties": {"kind": {"type": "string", "const": "inline"},
                          "ids": {"type": "array", "items": {"type": "string"}},
                          "loud": {"type": ["boolean", "null"]}},
           "required": ["kind", "ids"]}]})"},
      {"Scalar", R"({"anyOf": [{"type": "number", "format": "double"}, {"type": "string"}, {"type": "boolean"}]})"},
  };
  // Equal sizes rule out extra definitions, such as one for the inline variant.
  EXPECT_EQ(gen.definitions().size(), std::size(cases));
  for (const Case& c : cases) {
    ASSERT_TRUE(gen.definitions().contains(c.name)) << c.name;
    EXPECT_TRUE(support::json_equal(gen.definitions().at(c.name), parse(c.body)))
        << c.name << ": " << gen.definitions().at(c.name).dump();
  }
}

TEST(SchemaForms, GivenPartsKeepTheTablesPresenceAndOrder) {
  SchemaGen gen;
  // Parts replace the form of the fields they name, here leaf and maybe_leaf; the rest still come
  // from the table.
  RecordParts parts;
  parts.fields.emplace_back("leaf", string_form());
  // The table still marks this field optional, so the given string form is widened with null and
  // keeps its description.
  parts.fields.emplace_back("maybe_leaf", with(string_form(), "description", "a name"));
  const Json body = record_schema(gen, *codec::Codec<ProbeRecord>::record(), parts);
  EXPECT_TRUE(support::json_equal(body["properties"]["leaf"], string_form()));
  EXPECT_TRUE(support::json_equal(body["properties"]["maybe_leaf"],
                                  parse(R"({"type": ["string", "null"], "description": "a name"})")));
  EXPECT_TRUE(support::json_equal(body["required"], parse(R"(["leaf", "leaves", "choice", "value", "count"])")));
  // A given form is not a reference: the leaf record is reached only through `leaves`.
  EXPECT_TRUE(gen.definitions().contains("ProbeLeaf"));
}

TEST(SchemaForms, AWrittenBodyAnswersReferencesFromTables) {
  // A timeline start's table lists its steps; the step it reaches is the written body, which
  // describes a field beyond the step's table.
  SchemaGen gen;
  // Called for its effect on gen; the returned form is not needed.
  form_of<TimelineStart>(gen);
  ASSERT_TRUE(gen.definitions().contains("TimelineStep"));
  const Json& sync = gen.definitions().at("TimelineStep")["properties"]["sync_with_previous_effect"];
  EXPECT_TRUE(sync.contains("description"));
  EXPECT_TRUE(support::json_equal(sync["type"], parse(R"(["boolean", "null"])")));
  // ProbeLeaf has a table but no written body, and the lookup takes whole names: one extra letter
  // finds nothing.
  EXPECT_EQ(written_body("ProbeLeaf"), nullptr);
  EXPECT_EQ(written_body("TimelineStepX"), nullptr);
  EXPECT_EQ(written_body(""), nullptr);
}

int node_body_runs = 0;

// A type that refers to itself, as Action does through TimelineStep.
Json node_body(SchemaGen& gen) {
  ++node_body_runs;
  Json out = object_schema();
  // Both requests for Node come while its own body is being built. The generator has the name by
  // then and answers with a reference instead of calling node_body again.
  add_nullable(out, "next", gen.type_form("Node", node_body));
  add_required(out, "children", list_form(gen.type_form("Node", node_body)));
  return out;
}

TEST(SchemaGen, NameIsAssignedBeforeTheBodyRunsSoRecursionEnds) {
  node_body_runs = 0;
  SchemaGen gen;
  const Json ref = gen.type_form("Node", node_body);
  EXPECT_TRUE(support::json_equal(ref, parse(R"({"$ref": "#/$defs/Node"})")));
  // A later request gives the same reference. That makes four requests, two of them from inside
  // the body, and a single run.
  EXPECT_TRUE(support::json_equal(gen.type_form("Node", node_body), ref));
  EXPECT_EQ(node_body_runs, 1);
  ASSERT_EQ(gen.definitions().size(), 1u);
  EXPECT_TRUE(support::json_equal(gen.definitions().at("Node")["properties"]["children"]["items"], ref));

  // Adds the title and the collected definitions to the root; with the empty generator below, no
  // $defs key appears.
  const Json document = finish_document(object_schema(), "Root", gen);
  EXPECT_TRUE(support::json_equal(document["title"], "Root"));
  EXPECT_TRUE(document["$defs"].contains("Node"));

  SchemaGen empty;
  EXPECT_FALSE(finish_document(object_schema(), "Bare", empty).contains("$defs"));
}

}  // namespace
}  // namespace vornakel::protocol::schema
