#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "protocol/schema/schema_catalogue.hpp"

namespace vornakel::protocol::schema {
namespace {

Json document(std::string_view name) { return protocol_schema_by_name(name).value_or(Json::object()); }

std::string tag_of(const Json& alternative, std::string_view tag) {
  const std::string* value = support::json_string(alternative["properties"][std::string(tag)]["const"]);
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
    for (std::string_view key : c.path) node = node[std::string(key)];
    const Json& alternatives = node["oneOf"];
    ASSERT_EQ(alternatives.size(), c.count);
    EXPECT_EQ(tag_of(alternatives.front(), c.tag), c.first);
    EXPECT_EQ(tag_of(alternatives.back(), c.tag), c.last);
    for (const Json& alternative : alternatives)
      EXPECT_EQ(*support::json_string(alternative["required"][0]), c.tag);
  }
}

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
  const Json session = document("session-command")["$defs"];
  EXPECT_TRUE(support::json_equal(session["InteractionUse"], session["ItemStore"]));
  EXPECT_TRUE(support::json_equal(session["CollectionDelete"], session["LeaseResource"]));
  EXPECT_TRUE(support::json_equal(session["Empty"], Json{{"type", "object"}}));
}

TEST(SchemaDefinitions, TextsKeepTheirBytes) {
  const Json world = document("world-document")["$defs"];
  const std::string* sync =
      support::json_string(world["TimelineStep"]["properties"]["sync_with_previous_effect"]["description"]);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->size(), 285u);
  const Json components_document = document("rendering-components");
  const std::string* components = support::json_string(components_document["description"]);
  ASSERT_NE(components, nullptr);
  EXPECT_EQ(components->size(), 283u);
}

}  // namespace
}  // namespace vornakel::protocol::schema
