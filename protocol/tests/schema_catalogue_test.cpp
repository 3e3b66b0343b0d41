/*
 * Checks the schema documents listed in the catalogue against its rows and against one another.
 * Several tests walk schema_catalogue(), build a document by its name and compare keys,
 * definitions or file text; the reference test follows $ref links from the root until no new
 * definition turns up. The expected counts and byte sizes are fixed numbers, so a deliberate
 * schema change must update them here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "protocol/schema/schema_catalogue.hpp"
#include "protocol/schema/schema_gen.hpp"

namespace vornakel::protocol::schema {
namespace {

constexpr std::string_view defs_prefix = "#/$defs/";

// Every "$ref" below `node`, data positions ("examples", "default", "const", "enum") left out.
void collect_refs(const Json& node, std::set<std::string>& out) {
  if (node.is_array()) {
    for (const Json& item : node) collect_refs(item, out);
    return;
  }
  if (!node.is_object()) return;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const std::string& key = it.key();
    if (key == "examples" || key == "default" || key == "const" || key == "enum") continue;
    if (key == "$ref") {
      if (const std::string* target = support::json_string(it.value())) out.insert(*target);
      // The target is recorded but not followed; the reference test does that, which keeps
      // recursive types from looping here.
      continue;
    }
    // A definition must count as reached only when something refers to it. Walking $defs from the
    // root would also collect references held by definitions that nothing uses.
    if (key == "$defs") continue;
    collect_refs(it.value(), out);
  }
}

// An unknown name records a failure and yields an empty object, so the caller carries on; a fatal
// assertion cannot be used in a function that returns a value.
Json document(std::string_view name) {
  auto found = protocol_schema_by_name(name);
  EXPECT_TRUE(found.has_value()) << name;
  return found.value_or(Json::object());
}

TEST(SchemaCatalogue, EveryRowYieldsItsDocumentWithTitleAndDefinitions) {
  for (const SchemaCatalogueRow& row : schema_catalogue()) {
    SCOPED_TRACE(row.name);
    const Json doc = document(row.name);
    EXPECT_EQ(support::json_string_member(doc, "title") ? *support::json_string_member(doc, "title") : "", row.title);
    const std::string* schema_uri = support::json_string_member(doc, "$schema");
    ASSERT_NE(schema_uri, nullptr);
    EXPECT_EQ(*schema_uri, metaschema_uri);
    const Json* defs = support::json_member(doc, "$defs");
    // No named type reached: no "$defs" key at all, not an empty object.
    EXPECT_EQ(defs == nullptr, row.definition_count == 0);
    const std::size_t count = defs ? defs->size() : 0;
    EXPECT_EQ(count, row.definition_count);
    if (defs) {
      EXPECT_EQ(support::json_member(*defs, row.title), nullptr) << "root repeated in its own $defs";
    }
  }
}

// Works through pending references until none is left. Each must start with the $defs prefix and
// name an existing definition, whose own references then join the queue. Since reached holds just
// names found in $defs, equal sizes at the end mean that no definition is unused.
TEST(SchemaCatalogue, EveryReferenceResolvesAndEveryDefinitionIsReached) {
  for (const SchemaCatalogueRow& row : schema_catalogue()) {
    SCOPED_TRACE(row.name);
    const Json doc = document(row.name);
    const Json defs = doc.contains("$defs") ? doc["$defs"] : Json::object();
    std::set<std::string> reached;
    std::set<std::string> pending;
    collect_refs(doc, pending);
    while (!pending.empty()) {
      // Copied, because erasing the element would leave a reference dangling.
      const std::string ref = *pending.begin();
      pending.erase(pending.begin());
      ASSERT_TRUE(ref.starts_with(defs_prefix)) << ref;
      const std::string name = ref.substr(defs_prefix.size());
      const Json* definition = support::json_member(defs, name);
      ASSERT_NE(definition, nullptr) << ref;
      // A name seen before is not expanded again; without this a type that refers to itself would
      // keep the loop running.
      if (!reached.insert(name).second) continue;
      collect_refs(*definition, pending);
    }
    EXPECT_EQ(reached.size(), defs.size());
  }
}

TEST(SchemaCatalogue, ANamedTypeHasOneContentInEveryDocument) {
  // Holds the first body met under each definition name, with the document it came from. Later
  // bodies are compared to it, so documents may share a name only if the bodies are equal, and the
  // final size counts distinct names.
  std::map<std::string, std::pair<std::string, Json>> seen;
  for (const SchemaCatalogueRow& row : schema_catalogue()) {
    const Json doc = document(row.name);
    const Json* defs = support::json_member(doc, "$defs");
    if (defs == nullptr) continue;
    for (auto it = defs->begin(); it != defs->end(); ++it) {
      auto [entry, fresh] = seen.try_emplace(it.key(), std::string(row.name), it.value());
      if (!fresh) {
        EXPECT_TRUE(support::json_equal(entry->second.second, it.value()))
            << it.key() << " differs between " << entry->second.first << " and " << row.name;
      }
    }
  }
  // Definition names are unique across the catalogue.
  EXPECT_EQ(seen.size(), 183u);
}

TEST(SchemaCatalogue, FilesTogetherHaveTheShippedSizes) {
  std::size_t total = 0;
  std::map<std::string, std::size_t, std::less<>> sizes;
  for (const SchemaCatalogueRow& row : schema_catalogue()) {
    const std::string text = schema_file_text(document(row.name));
    ASSERT_TRUE(text.ends_with("}\n")) << row.name;
    sizes.emplace(row.name, text.size());
    total += text.size();
  }
  // Must come before the lookups below, since operator[] adds an entry for a name that is absent.
  // Such a name would then show up as size 0 against the expected bytes.
  EXPECT_EQ(sizes.size(), 39u);
  EXPECT_EQ(total, 871103u);
  EXPECT_EQ(sizes["client-frame"], 111152u);
  EXPECT_EQ(sizes["session-command"], 97575u);
}

TEST(SchemaCatalogue, NamesMatchExactlyOrGiveNoDocument) {
  // Near misses in case, spaces, suffix and separator: the lookup neither trims nor folds its
  // argument.
  for (std::string_view name : {"", " ", "World-Document", "WORLD-DOCUMENT", " world-document", "world-document ",
                                "world-document.json", "world-document\n", "world_document", "WorldDocument",
                                "draft-operation", "command", "world-detail", "asset-resource.json"}) {
    EXPECT_FALSE(protocol_schema_by_name(name).has_value()) << '"' << name << '"';
    EXPECT_FALSE(resource_schema_by_name(name).has_value()) << '"' << name << '"';
  }
  // Resource lookup answers for exactly those catalogue rows that are not marked protocol.
  for (const SchemaCatalogueRow& row : schema_catalogue())
    EXPECT_EQ(resource_schema_by_name(row.name).has_value(), !row.protocol) << row.name;
}

TEST(SchemaCatalogue, EachCallBuildsAnEqualDocumentAfresh) {
  for (std::string_view name : {"world-document", "rendering-components", "join-response"})
    EXPECT_TRUE(support::json_equal(document(name), document(name))) << name;
  EXPECT_TRUE(support::json_equal(document("rendering-components"), rendering_components_schema_document()));
}

TEST(SchemaCatalogue, RootShapes) {
  auto keys = [](const Json& doc) {
    std::set<std::string> out;
    for (auto it = doc.begin(); it != doc.end(); ++it) out.insert(it.key());
    return out;
  };
  using Keys = std::set<std::string>;
  // A root may be just a reference: join-response points to ProjectedParticipant and has only
  // document keys beside it.
  EXPECT_EQ(keys(document("join-response")), (Keys{"$defs", "$ref", "$schema", "title"}));
  EXPECT_TRUE(support::json_equal(document("join-response")["$ref"], "#/$defs/ProjectedParticipant"));
  EXPECT_EQ(keys(document("world-list-response")), (Keys{"$defs", "$schema", "items", "title", "type"}));
  EXPECT_TRUE(support::json_equal(document("world-list-response")["items"], Json{{"$ref", "#/$defs/WorldListItem"}}));
  // Here oneOf stands beside properties and required, so a command must satisfy the shared
  // properties as well as one alternative.
  EXPECT_EQ(keys(document("session-command")),
            (Keys{"$defs", "$schema", "oneOf", "properties", "required", "title", "type"}));
  EXPECT_EQ(keys(document("client-frame")), (Keys{"$defs", "$schema", "oneOf", "title"}));

  // Inside client-frame, SessionCommand is the session-command root less the document keys.
  Json session_root = document("session-command");
  for (const char* key : {"$defs", "$schema", "title"}) session_root.erase(key);
  EXPECT_TRUE(support::json_equal(document("client-frame")["$defs"]["SessionCommand"], session_root));

  // Flattened records and unions never become definitions of their own.
  for (const SchemaCatalogueRow& row : schema_catalogue()) {
    const Json doc = document(row.name);
    const Json* defs = support::json_member(doc, "$defs");
    if (defs == nullptr) continue;
    for (const char* flattened : {"Command", "DraftOperation", "CharacterFields", "SessionCommand"}) {
      // The one exception: client-frame holds SessionCommand as a definition, compared with the
      // session-command root above.
      if (row.name == "client-frame" && std::string_view(flattened) == "SessionCommand") continue;
      EXPECT_EQ(support::json_member(*defs, flattened), nullptr) << flattened << " in " << row.name;
    }
  }
}

}  // namespace
}  // namespace vornakel::protocol::schema
