/*
 * Checks the content of particular schema definitions: the order of union alternatives, how
 * numbers are spelled in the file text, the byte length of descriptions, and agreement between
 * documents and the registered codec tables. The documents come from the catalogue by name; the
 * last test builds definitions again from the tables through a SchemaGen and compares. Helpers
 * turn an absent member into null or empty text, so a malformed document shows up as a failed
 * expectation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codec/descriptors.hpp"
#include "protocol/schema/forms.hpp"
#include "protocol/schema/schema_catalogue.hpp"

namespace vornakel::protocol::schema {
namespace {

// An unknown name gives an empty object without a failure of its own; the lookups that follow then
// find null.
Json document(std::string_view name) { return protocol_schema_by_name(name).value_or(Json::object()); }

using support::member_or_null;

// Lookups that never index a missing key of a const tree: a bad schema fails the test.
std::string tag_of(const Json& alternative, std::string_view tag) {
  // Reads properties, then the tag, then const; a gap at any step ends in null and so in empty
  // text.
  const std::string* value =
      support::json_string(member_or_null(member_or_null(member_or_null(alternative, "properties"), tag), "const"));
  return value ? *value : "";
}

std::string first_required(const Json& alternative) {
  const Json& required = member_or_null(alternative, "required");
  // Emptiness is checked before front(), which an empty array does not allow.
  const std::string* value = required.is_array() && !required.empty() ? support::json_string(required.front()) : nullptr;
  return value ? *value : "";
}

// The order of alternatives is meaning: it survives key ordering, so check it directly.
TEST(SchemaDefinitions, UnionsKeepTheirDeclarationOrder) {
  struct Case {
    std::string_view document;
    std::vector<std::string_view> path;  // to the object holding "oneOf"
    std::string_view tag;
    std::size_t count;
    std::string_view first;
    std::string_view last;
  };
  const Case cases[] = {
      {"world-document", {"$defs", "Action"}, "type", 28, "object.set_transform", "timeline.stop"},
      {"world-document", {"$defs", "Audience"}, "scope", 5, "all", "everyone_except"},
      {"draft-command", {"$defs", "EditOperation"}, "type", 24, "document.set_initial_scene",
       "character_template.delete"},
      {"draft-command", {}, "type", 6, "edit.batch", "lease.release"},
      {"session-command", {}, "type", 68, "participant.ready", "lease.release"},
      {"client-frame", {}, "type", 7, "subscribe", "media_signal"},
      {"server-frame", {}, "type", 11, "snapshot", "resync_required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    Json node = document(c.document);
    // The copy is finished before node is overwritten, as the member found lies inside node
    // itself. An empty path leaves node at the root, as for client-frame.
    for (std::string_view key : c.path) node = Json(member_or_null(node, key));
    const Json& alternatives = member_or_null(node, "oneOf");
    ASSERT_TRUE(alternatives.is_array());
    ASSERT_EQ(alternatives.size(), c.count);
    EXPECT_EQ(tag_of(alternatives.front(), c.tag), c.first);
    EXPECT_EQ(tag_of(alternatives.back(), c.tag), c.last);
    // Each alternative must list its tag first among the required names, the order that
    // tag_alternative produces.
    for (const Json& alternative : alternatives)
      EXPECT_EQ(first_required(alternative), c.tag);
  }
}

// Searches the printed text, because the point is the spelling: the integer 90 has no fraction
// while the double -360.0 keeps one. The newline after 90 also rules out 90.0.
TEST(SchemaDefinitions, NumberKindsPrintAsWritten) {
  const std::string upsert = schema_file_text(document("draft-command"));
  EXPECT_NE(upsert.find("\"panorama_rotation_deg\": 90\n"), std::string::npos);
  EXPECT_NE(upsert.find("\"ambient_intensity\": 0.75,"), std::string::npos);
  EXPECT_NE(upsert.find("\"minimum\": -360.0,"), std::string::npos);
  const std::string components = schema_file_text(document("rendering-components"));
  EXPECT_NE(components.find("\"maximum\": 255,"), std::string::npos);
  EXPECT_NE(components.find("\"exclusiveMinimum\": 0.0,"), std::string::npos);
  EXPECT_NE(components.find("\"minItems\": 3,"), std::string::npos);
}

TEST(SchemaDefinitions, TwoNamesOneContent) {
  // Taken as a copy, since the document is a temporary that ends with this statement.
  const Json session = member_or_null(document("session-command"), "$defs");
  ASSERT_TRUE(session.is_object());
  for (const auto& [one, other] : {std::pair{"InteractionUse", "ItemStore"}, {"CollectionDelete", "LeaseResource"}}) {
    // Needed before comparing: two absent names would both be null and could pass as equal.
    ASSERT_TRUE(member_or_null(session, one).is_object()) << one;
    EXPECT_TRUE(support::json_equal(member_or_null(session, one), member_or_null(session, other))) << one;
  }
  EXPECT_TRUE(support::json_equal(member_or_null(session, "Empty"), Json{{"type", "object"}}));
}

TEST(SchemaDefinitions, TextsKeepTheirBytes) {
  const Json world = member_or_null(document("world-document"), "$defs");
  const std::string* sync = support::json_string(member_or_null(
      member_or_null(member_or_null(member_or_null(world, "TimelineStep"), "properties"), "sync_with_previous_effect"),
      "description"));
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->size(), 285u);
  // Held in a variable because the text pointer below points into it.
  const Json components_document = document("rendering-components");
  const std::string* components = support::json_string(member_or_null(components_document, "description"));
  ASSERT_NE(components, nullptr);
  EXPECT_EQ(components->size(), 283u);
}

// A definition named like a declared table is that table's body, unless the name has a
// written body: no document may carry a hand-made copy that drifts from its record.
TEST(SchemaDefinitions, NamedTablesAreTheirDefinitions) {
  std::map<std::string, std::function<Json(SchemaGen&)>, std::less<>> tables;
  // Struct variants are left out as their fields are written inline in the union, without a
  // definition of their own; records with the flatten kind value are skipped too.
  for (const codec::RecordInfo* record : codec::registered_records())
    if (!record->struct_variant && record->flatten.kind != codec::FlattenInfo::Kind::value)
      tables.emplace(record->name, [record](SchemaGen& gen) { return record_form(gen, *record); });
  for (const codec::EnumInfo* info : codec::registered_unit_enums())
    tables.emplace(info->name, [info](SchemaGen& gen) { return unit_enum_form(gen, *info); });
  for (const codec::TaggedInfo* info : codec::registered_tagged_enums())
    tables.emplace(info->name, [info](SchemaGen& gen) { return tagged_form(gen, *info); });

  // Counts real comparisons, so that the test cannot pass merely because no names matched.
  std::size_t compared = 0;
  for (const SchemaCatalogueRow& row : schema_catalogue()) {
    const Json defs = member_or_null(document(row.name), "$defs");
    if (!defs.is_object()) continue;
    for (auto it = defs.begin(); it != defs.end(); ++it) {
      auto table = tables.find(it.key());
      if (table == tables.end()) continue;
      // A new generator per name keeps earlier results out of the comparison. The returned form is
      // dropped, since the body to compare is the one registered in definitions().
      SchemaGen gen;
      table->second(gen);
      ASSERT_TRUE(gen.definitions().contains(it.key())) << it.key();
      EXPECT_TRUE(support::json_equal(gen.definitions().at(it.key()), it.value())) << row.name << ": " << it.key();
      ++compared;
    }
  }
  // The documents reach most of their named types through the tables.
  EXPECT_GT(compared, 100u);
}

}  // namespace
}  // namespace vornakel::protocol::schema
