// The tool catalog of each mode and its input schemas.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "local_authoring/mcp/tools/tool_catalog.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

// Names come out in catalog order with duplicates kept, so comparing the result with a list pins
// order and count as well as content. Each definition must hold a string "name", because the
// pointer is dereferenced unchecked.
std::vector<std::string> tool_names(const Json& catalog) {
  std::vector<std::string> out;
  for (const Json& tool : catalog) out.push_back(*support::json_string_member(tool, "name"));
  return out;
}

// The definition of `name` in the catalog, found by walking it.
const Json& tool(const Json& catalog, std::string_view name) {
  // The returned reference points into the caller's catalog. Its address can therefore be compared
  // with an indexed entry, but it must not outlive that catalog. With a temporary catalog it is
  // good only within the same full expression.
  for (const Json& definition : catalog)
    if (const std::string* tool_name = support::json_string_member(definition, "name"); tool_name && *tool_name == name)
      return definition;
  ADD_FAILURE() << "no tool " << name;
  // ADD_FAILURE doesn't end the test, so a reference still has to be returned. The static object
  // stays valid after this function ends.
  static const Json none;
  return none;
}

// Each schema object below `schema` that carries "additionalProperties": false, by path.
void closed_objects(const Json& schema, const std::string& path, std::set<std::string>& out) {
  // Ends the recursion at schema values that are no objects.
  if (!schema.is_object()) return;
  if (const Json* extra = support::json_member(schema, "additionalProperties"); extra && extra->is_boolean())
    out.insert(path);
  // Paths grow by "/key" for a property and by "[]" for the items of an array. The item schema of
  // edit_draft's preconditions becomes "edit_draft/preconditions[]". Only these two keywords are
  // followed, so a schema nested under another one wouldn't be visited.
  if (const Json* properties = support::json_member(schema, "properties"))
    for (auto it = properties->begin(); it != properties->end(); ++it) closed_objects(it.value(), path + "/" + it.key(), out);
  if (const Json* items = support::json_member(schema, "items")) closed_objects(*items, path + "[]", out);
}

TEST(McpCatalog, ToolsOfEachMode) {
  // The comparison is by position, so moving a tool within the catalog fails here just as adding
  // or removing one does.
  const std::vector<std::string> registered = tool_names(mcp_tool_catalog(true));
  const std::vector<std::string> want{
      "get_authoring_guide", "get_schema",     "get_project",       "list_projects",  "open_project",
      "create_project",      "get_world",      "get_draft",         "get_version",    "create_draft",
      "delete_draft",        "delete_version", "prepare_draft",     "create_working_draft", "edit_draft",
      "save_draft",          "draft_history",  "draft_lease",       "validate_document", "preview_automation",
      "list_assets",         "get_asset_policy", "upload_asset",    "save_version",   "export_zip",
      "arrange_objects",     "render_scene"};
  EXPECT_EQ(registered, want);
  std::vector<std::string> other = want;
  // Index 3 is "list_projects", the one tool that only the registered mode has. A name inserted
  // before it in the list above shifts the index, and this line must follow.
  other.erase(other.begin() + 3);
  EXPECT_EQ(tool_names(mcp_tool_catalog(false)), other);

  // The two modes identify a project differently: without registration by a relative path, with it
  // by a project key. The texts also pin the order of the required names.
  const Json folders = mcp_tool_catalog(false);
  EXPECT_EQ(support::to_compact_json(tool(folders, "create_project")["inputSchema"]["required"]),
            R"(["relative_path","name"])");
  EXPECT_EQ(support::to_compact_json(tool(mcp_tool_catalog(true), "open_project")["inputSchema"]["required"]),
            R"(["project_key"])");
}

// A tool call finds its tool through the index of its mode's catalog: the same definition the
// catalog holds, and none for a name of the other mode only or no tool at all.
TEST(McpCatalog, ModeIndexFindsEachToolOfItsMode) {
  for (const bool registered : {true, false}) {
    // Bound by reference, because the loop below compares addresses: the index must point at the
    // very elements of this catalog, and an equal definition elsewhere would fail.
    const Json& catalog = mcp_tool_catalog_of_mode(registered);
    for (const std::string& name : tool_names(catalog))
      EXPECT_EQ(find_mode_catalog_tool(registered, name), &tool(catalog, name)) << name;
    // Lookup is by the exact name. A trailing space or a capital letter is enough to miss, and a
    // miss is a null pointer.
    for (const std::string_view name : {"", "get_world ", "Get_world", "unknown"})
      EXPECT_EQ(find_mode_catalog_tool(registered, name), nullptr) << name;
  }
  EXPECT_EQ(find_mode_catalog_tool(false, "list_projects"), nullptr);
  EXPECT_NE(find_mode_catalog_tool(true, "list_projects"), nullptr);
}

TEST(McpCatalog, DefinitionShapeAndHints) {
  // A tool absent from this set is expected to be read-only, so a new writing tool has to be added
  // here. Of the 27 registered tools 15 write and 12 only read.
  const std::set<std::string> writes{"open_project",  "create_project", "create_draft",  "delete_draft",
                                     "delete_version", "prepare_draft", "create_working_draft", "edit_draft",
                                     "save_draft",    "draft_history",  "draft_lease",   "upload_asset",
                                     "save_version",  "export_zip",     "arrange_objects"};
  const std::set<std::string> destructive{"delete_draft", "delete_version", "edit_draft", "save_draft",
                                          "draft_history", "arrange_objects"};
  // The idempotent hint is expected for read-only tools too, so only writes need listing.
  // get_world expects read-only true, destructive false, idempotent true; edit_draft expects
  // false, true, false; delete_draft expects false, true, true.
  const std::set<std::string> idempotent_writes{"create_draft", "delete_draft", "delete_version", "arrange_objects"};
  for (const bool registered : {true, false}) {
    for (const Json& definition : mcp_tool_catalog(registered)) {
      const std::string name = *support::json_string_member(definition, "name");
      SCOPED_TRACE(name);
      // The exact sizes here and below make an additional member fail, even one that no other line
      // looks at.
      EXPECT_EQ(definition.size(), 4u);
      const Json& input = definition["inputSchema"];
      EXPECT_EQ(input.size(), 4u);
      EXPECT_EQ(*support::json_string_member(input, "type"), "object");
      EXPECT_TRUE(support::json_equal(input["additionalProperties"], Json(false)));
      // The input object accepts no undeclared members, so a required name missing from the
      // properties would make a tool that no arguments could satisfy.
      for (const Json& required : input["required"]) EXPECT_TRUE(input["properties"].contains(*support::json_string(required)));
      const Json& hints = definition["annotations"];
      EXPECT_EQ(hints.size(), 4u);
      EXPECT_TRUE(support::json_equal(hints["readOnlyHint"], Json(!writes.contains(name))));
      EXPECT_TRUE(support::json_equal(hints["destructiveHint"], Json(destructive.contains(name))));
      EXPECT_TRUE(support::json_equal(hints["idempotentHint"],
                                      Json(!writes.contains(name) || idempotent_writes.contains(name))));
      EXPECT_TRUE(support::json_equal(hints["openWorldHint"], Json(false)));
    }
  }
  const Json catalog = mcp_tool_catalog(true);
  // Tools without arguments still carry both members, as an empty object and an empty array,
  // rather than leaving them out.
  for (const char* name : {"get_project", "list_projects", "get_world", "list_assets", "get_asset_policy"}) {
    EXPECT_EQ(support::to_compact_json(tool(catalog, name)["inputSchema"]["properties"]), "{}") << name;
    EXPECT_EQ(support::to_compact_json(tool(catalog, name)["inputSchema"]["required"]), "[]") << name;
  }
  EXPECT_EQ(support::to_compact_json(tool(catalog, "get_authoring_guide")["inputSchema"]),
            R"({"additionalProperties":false,"properties":{"topic":{"default":"guide","enum":["guide","api","zip","effects"],"type":"string"}},"required":[],"type":"object"})");
  // The source draft or version isn't in the required list, although create_working_draft refuses
  // a call that names neither or both. That rule is applied when the tool is called.
  for (const char* name : {"create_draft", "create_working_draft"})
    EXPECT_EQ(support::to_compact_json(tool(catalog, name)["inputSchema"]["required"]), R"(["name","operation_id"])");
}

TEST(McpCatalog, ArgumentSchemas) {
  // Kept in a named variable because the references taken from it below, such as render and lease,
  // are used over several statements.
  const Json catalog = mcp_tool_catalog(true);
  std::set<std::string> closed;
  for (const Json& definition : catalog)
    closed_objects(definition["inputSchema"], *support::json_string_member(definition, "name"), closed);
  // Besides the top object of each tool, only these two nested objects declare the keyword.
  // Closing another one, such as the items of draft_lease's resource_ids, means adding its path
  // here.
  std::set<std::string> want{"render_scene/camera", "edit_draft/preconditions[]"};
  for (const Json& definition : catalog) want.insert(*support::json_string_member(definition, "name"));
  EXPECT_EQ(closed, want);

  // The camera has no required list, so each of its members may be left out; fit, object_ids,
  // orthographic_size, position and target have no default to stand in.
  const Json& render = tool(catalog, "render_scene")["inputSchema"]["properties"];
  EXPECT_EQ(support::to_compact_json(render["camera"]),
            R"({"additionalProperties":false,"properties":{"fit":{"enum":["scene","selection"],"type":"string"},)"
            R"("fov":{"default":50,"maximum":120,"minimum":10,"type":"number"},)"
            R"("object_ids":{"items":{"maxLength":200,"minLength":1,"type":"string"},"maxItems":128,"minItems":1,"type":"array","uniqueItems":true},)"
            R"("orthographic_size":{"maximum":1000000,"minimum":0.1,"type":"number"},)"
            R"("position":{"items":{"type":"number"},"maxItems":3,"minItems":3,"type":"array"},)"
            R"("projection":{"default":"perspective","enum":["perspective","orthographic"],"type":"string"},)"
            R"("target":{"items":{"type":"number"},"maxItems":3,"minItems":3,"type":"array"},)"
            R"("view":{"default":"free","enum":["free","top","front","right"],"type":"string"}},"type":"object"})");
  EXPECT_EQ(support::to_compact_json(render["width"]), R"({"default":960,"maximum":2048,"minimum":256,"type":"integer"})");
  EXPECT_EQ(support::to_compact_json(render["height"]), R"({"default":540,"maximum":2048,"minimum":256,"type":"integer"})");

  const Json& lease = tool(catalog, "draft_lease")["inputSchema"]["properties"];
  EXPECT_EQ(support::to_compact_json(lease["object_ids"]),
            R"({"items":{"pattern":"^[A-Za-z0-9_.-]{1,200}$","type":"string"},"maxItems":128,"type":"array"})");
  EXPECT_EQ(support::to_compact_json(lease["resource_ids"]),
            R"({"items":{"properties":{"collection":{"const":"lua_scripts"},"id":{"pattern":"^[A-Za-z0-9_.-]{1,200}$","type":"string"}},"required":["collection","id"],"type":"object"},"maxItems":128,"type":"array"})");
  EXPECT_EQ(support::to_compact_json(tool(catalog, "delete_version")["inputSchema"]["properties"]["confirm"]),
            R"({"const":true,"type":"boolean"})");
  // The bounds of 1 to 128 are what the schema announces. The tool itself passes an empty or
  // longer list on, and the project's command route refuses it.
  EXPECT_EQ(support::to_compact_json(tool(catalog, "edit_draft")["inputSchema"]["properties"]["operations"]),
            R"({"items":{"type":"object"},"maxItems":128,"minItems":1,"type":"array"})");
  const Json& upload = tool(catalog, "upload_asset")["inputSchema"]["properties"];
  EXPECT_EQ(upload["kind"]["enum"].size(), 8u);
  EXPECT_EQ(support::to_compact_json(upload["relative_path"]),
            R"({"description":"許可フォルダ（registered では選択中のワールド）からの相対パス。..・隠しパス・シンボリックリンク不可。","maxLength":1000,"minLength":1,"type":"string"})");
  // The relative path is the only argument with a description.
  std::size_t described = 0;
  // Each property adds 1 if it has a description and isn't named relative_path, otherwise 0. A
  // single new description in either mode makes the sum differ from 0.
  for (const bool registered : {true, false})
    for (const Json& definition : mcp_tool_catalog(registered))
      for (auto& [key, schema] : definition["inputSchema"]["properties"].items())
        described += schema.contains("description") && key != "relative_path";
  EXPECT_EQ(described, 0u);
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
