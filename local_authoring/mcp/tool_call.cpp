/*
 * Runs one MCP tool call from its raw arguments to its reply. The entry settles the connection's
 * selection, holds the argument names against the catalog of the connection's mode, and passes the
 * call to a dispatcher that walks a chain of name comparisons. Handlers in this unit reach project
 * data through internal API requests made of a method and a path; the others belong to the draft,
 * transfer, scene and selection code. A reply is either a finished Json result or value text still
 * to be wrapped, and a failure travels up as an error value.
 */
#include "local_authoring/mcp/tool_call.hpp"

#include <algorithm>
#include <array>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/draft_tools.hpp"
#include "local_authoring/mcp/guide_text.hpp"
#include "local_authoring/mcp/project_selection.hpp"
#include "local_authoring/mcp/scene_tools.hpp"
#include "local_authoring/mcp/tools/tool_catalog.hpp"
#include "local_authoring/mcp/transfer_tools.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "protocol/schema/schema_catalogue.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

using ToolAnswer = Result<McpToolReply, CodeMessageError>;

// Shared by the entry, for a name absent from the mode's catalog, and by the end of the
// dispatcher's chain, so a client sees the same code in both cases.
CodeMessageError unknown_tool_error() {
  return new_code_message_error("unknown_tool", "指定した制作ツールはありません。");
}

// This form copies the value into the structured part and also serializes it for the text part.
// The handlers for worlds, drafts and versions return value text instead and skip both.
ToolAnswer success(const Json& value) { return mcp_tool_success_result(value); }

ToolAnswer get_authoring_guide(McpConnection& connection, const Json& arguments) {
  std::string topic(default_guide_topic());
  // Only a missing topic falls back to the default. A given one must pass the text check with
  // limit 20 and then the guide lookup, and a failure of either ends the call.
  if (support::json_member(arguments, "topic") != nullptr) topic = TRY(require_text_field(arguments, "topic", 20));
  // The lookup has to come before `topic` is moved into the result below.
  std::string guide = TRY(mcp_guide_text(topic));
  Json result = Json::object();
  result["guide"] = std::move(guide);
  result["topic"] = std::move(topic);
  result["local"] = true;
  result["draft_edit_mode"] = draft_edit_mode_name(connection.write_access.default_mode);
  return success(result);
}

ToolAnswer get_schema(const Json& arguments) {
  // The same nine names stand in the enum of get_schema in the tool catalog. The entry checks
  // argument names but not enum values, so this list is what limits the value; change both
  // together.
  static constexpr std::array<std::string_view, 9> offered{
      "draft-ack",      "draft-command",   "world-document",       "draft-resource",
      "world-resource", "asset-resource",  "prefab-resource",      "rendering-components",
      "character-template-resource"};
  const std::string name = TRY(require_text_field(arguments, "name", 80));
  std::optional<Json> schema;
  // A name outside the list never reaches the catalogue. It leaves `schema` empty and so gets the
  // same error as a listed name the catalogue cannot supply.
  if (std::find(offered.begin(), offered.end(), name) != offered.end()) schema = protocol::schema::protocol_schema_by_name(name);
  if (!schema) return std::unexpected(invalid_request_error("対応する制作スキーマ名を指定してください。"));
  Json result = Json::object();
  result["name"] = name;
  result["schema"] = std::move(*schema);
  return success(result);
}

// Written straight from the state: each draft with only its summary members (and a damaged
// draft's problem), each version without its document.
ToolAnswer get_world(McpConnection& connection) {
  static constexpr std::array<std::string_view, 5> draft_members{"id", "name", "created_at", "draft_revision",
                                                                 "document_problem"};
  const std::string world = TRY(require_selected_project(connection));
  AnswerMembers shape;
  shape.draft_members = draft_members;
  return McpToolValueText{TRY(selected_project_api_text(connection, "GET", world, Json::object(), shape))};
}

// The reduced record is written once, straight from the state; the reply is written around it.
ToolAnswer get_draft(McpConnection& connection, const Json& arguments) {
  // Reading a draft passes the same check as previewing its automation, with the same flag. The
  // string it returns is the draft's API path.
  const std::string path = TRY(require_writable_draft(connection, arguments, false));
  return McpToolValueText{TRY(selected_project_api_text(connection, "GET", path, Json::object(), reduced_draft_members))};
}

ToolAnswer get_version(McpConnection& connection, const Json& arguments) {
  const std::string world = TRY(require_selected_project(connection));
  const std::string version_id = TRY(require_id_argument(arguments, "version_id"));
  // The id becomes part of the path, for example `v1` gives world + "/versions/v1", so it is
  // checked first. Passing nullopt selects no members, unlike the world and draft reads.
  return McpToolValueText{
      TRY(selected_project_api_text(connection, "GET", world + "/versions/" + version_id, Json::object(), std::nullopt))};
}

// True means the document parsed and its project references were checked, false that it parsed
// with no project selected. An invalid document is never false: it comes back as the error.
Result<bool, CodeMessageError> check_document(McpConnection& connection, const Json& arguments) {
  const Json* document = support::json_member(arguments, "document");
  // A missing document is parsed as null, which leaves the refusal to the parser.
  const Json null_document;
  TRY(parse_world_document(document != nullptr ? *document : null_document));
  if (!connection.selected) return false;
  // The references are held against the project as it is on disk, under its lock.
  const ReadLock lock = TRY(lock_project_session_to_read(*connection.selected));
  // The reload needs the lock taken just before, and the reference check must follow the reload,
  // or it would judge the document by whatever the session last held. The lock lasts until the
  // function returns, on the error paths too.
  TRY(reload_session_state(*connection.selected, lock));
  TRY(check_document_project_refs(*connection.selected, document != nullptr ? *document : null_document));
  return true;
}

// The verdict is written as its text; the request's document, whatever the verdict, is freed
// off the reply's way.
ToolAnswer validate_document(McpConnection& connection, Json&& arguments) {
  auto checked = check_document(connection, arguments);
  // This must follow the check, which reads the document by reference. From here on only `checked`
  // is used.
  release_tree_later(std::move(arguments));
  if (!checked) return std::unexpected(std::move(checked).error());
  return McpToolValueText{*checked ? R"({"local_assets_checked":true,"valid":true})"
                                   : R"({"local_assets_checked":false,"valid":true})"};
}

ToolAnswer preview_automation(McpConnection& connection, const Json& arguments) {
  const std::string path = TRY(require_writable_draft(connection, arguments, false)) + "/automation/preview";
  const std::uint64_t revision = TRY(require_unsigned_integer_argument(arguments, "draft_revision"));
  Json body = Json::object();
  body["draft_revision"] = revision;
  // The event travels as given, so it must be what the tool's schema declares.
  TRY(require_declared_argument_type(*find_mode_catalog_tool(connection.registered(), "preview_automation"), arguments,
                                     "event"));
  const Json* event = support::json_member(arguments, "event");
  // The entry does not enforce `required`, so a missing event can get this far; it is sent on as
  // null.
  body["event"] = event != nullptr ? *event : Json();
  return success(TRY(selected_project_api_request(connection, "POST", path, body)));
}

// The selection is required here only as a check: its returned path is dropped and `path` is sent
// as given, without the world's prefix.
ToolAnswer project_get(McpConnection& connection, std::string_view path) {
  TRY(require_selected_project(connection));
  return success(TRY(selected_project_api_request(connection, "GET", path, Json::object())));
}

}  // namespace

ToolAnswer call_mcp_tool(McpConnection& connection, std::string_view name, Json&& arguments) {
  if (name == "get_authoring_guide") return get_authoring_guide(connection, arguments);
  if (name == "get_schema") return get_schema(arguments);
  if (name == "get_project") return McpToolValueText{TRY(mcp_project_view(connection))};
  // The dispatcher does not test the mode. In local mode the entry has already refused this name,
  // because only the registered catalog lists it.
  if (name == "list_projects") return success(TRY(list_registered_projects(connection)));
  if (name == "open_project") return McpToolValueText{TRY(open_or_create_mcp_project(connection, arguments, false))};
  if (name == "create_project") return McpToolValueText{TRY(open_or_create_mcp_project(connection, arguments, true))};
  if (name == "get_world") return get_world(connection);
  if (name == "get_draft") return get_draft(connection, arguments);
  if (name == "get_version") return get_version(connection, arguments);
  if (name == "validate_document") return validate_document(connection, std::move(arguments));
  if (name == "preview_automation") return preview_automation(connection, arguments);
  if (name == "list_assets") return project_get(connection, "/assets");
  if (name == "get_asset_policy") return project_get(connection, "/assets/policy");
  if (name == "prepare_draft") return prepare_mcp_draft(connection, arguments);
  // An empty answer means the name is not a draft tool and the chain goes on. The handlers below
  // still read `arguments`, so this relies on call_draft_tool leaving them intact in that case.
  if (auto answer = call_draft_tool(connection, name, std::move(arguments))) return std::move(*answer);
  if (name == "upload_asset") return upload_asset_tool(connection, arguments);
  if (name == "export_zip") return export_zip_tool(connection, arguments);
  if (name == "arrange_objects") return arrange_objects_for_mcp(connection, arguments);
  if (name == "render_scene") return render_scene_for_mcp(connection, arguments);
  return std::unexpected(unknown_tool_error());
}

// Checks the shape and the argument names only. Missing, mistyped or out-of-range values are left
// to the handler that reads them.
ToolAnswer check_and_call_mcp_tool_reply(McpConnection& connection, std::string_view name, Json&& arguments) {
  // A failing open or create still leaves the registered connection without a project.
  if (connection.registered() && (name == "open_project" || name == "create_project")) connection.drop_selection();
  // The selection is dropped before this test, so in registered mode an open_project whose
  // arguments are an array fails and still leaves no project selected.
  if (!arguments.is_object())
    return std::unexpected(invalid_request_error("ツールの引数はオブジェクトで指定してください。"));
  const Json* tool = find_mode_catalog_tool(connection.registered(), name);
  if (tool == nullptr) return std::unexpected(unknown_tool_error());
  // Both lookups are dereferenced unchecked because `definition` gives each tool an inputSchema
  // with a properties object. For a tool without arguments that object is empty, so any argument
  // is refused.
  const Json* properties = support::json_member(*support::json_member(*tool, "inputSchema"), "properties");
  for (auto it = arguments.begin(); it != arguments.end(); ++it)
    if (!properties->contains(it.key()))
      return std::unexpected(
          invalid_request_error("このツールで対応していない引数があります。tools/listで仕様を確認してください。"));
  // These tools either need no project or list and choose one, so they must work when the current
  // selection would not pass verification.
  static constexpr std::array<std::string_view, 5> unchecked{"get_schema", "open_project", "list_projects",
                                                             "create_project", "get_authoring_guide"};
  if (std::find(unchecked.begin(), unchecked.end(), name) == unchecked.end()) TRY(verify_registered_selection(connection));
  auto answer = call_mcp_tool(connection, name, std::move(arguments));
  // If the recheck fails, its error replaces the conflict; otherwise the conflict itself is
  // returned.
  if (!answer && answer.error().code == "conflict") TRY(recheck_registered_selection_after_conflict(connection));
  return answer;
}

ToolAnswer check_and_call_mcp_tool_reply(McpConnection& connection, std::string_view name, const Json& arguments) {
  Json copy = arguments;
  // Without the move, the named copy would bind to this const overload again and the call would
  // recurse without end.
  return check_and_call_mcp_tool_reply(connection, name, std::move(copy));
}

}  // namespace vornakel::local_authoring::mcp
