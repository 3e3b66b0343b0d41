// save_draft's refusals on the real local API: a document that fails its check is told before
// anything else about the request (a stale revision, a reused operation id, a missing one), and
// a request with a sound document gets exactly the local save's own verdict.
#include <gtest/gtest.h>

#include <string>

#include "domain/world/starter_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/mcp/tool_call.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

using testing_support::TempFolder;

std::string verdict(const Result<McpToolResult, CodeMessageError>& result) {
  if (!result) return result.error().to_string();
  return "ok";
}

TEST(SaveDraftVerdicts, ABadDocumentIsToldFirstAndASoundOneGetsTheLocalVerdict) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "p", "p").value();
  const std::string world = "/worlds/" + open_project_world_id(session).value();
  McpConnection connection = new_project_mode_connection(std::move(session), DraftEditMode::overwrite);
  ProjectSession& project = *connection.selected;
  const std::string draft = project.state.active_draft_id;
  const std::string save_path = world + "/drafts/" + draft + "/save";
  ASSERT_TRUE(check_and_call_mcp_tool(connection, "prepare_draft",
                                      Json{{"draft_id", draft}, {"operation_id", "p"}, {"mode", "overwrite"}}));

  const Json good = domain::build_starter_world_document();
  Json renamed = good;
  renamed["name"] = "別名";
  Json missing_field = good;
  missing_field.erase("schema_version");
  Json bad_type = good;
  bad_type["objects"] = Json::array();

  auto revision = [&] { return project.state.drafts[draft]["draft_revision"]; };
  // A first save under "s1", so that the id is taken.
  const Json first_save{{"draft_id", draft}, {"mode", "update"}, {"operation_id", "s1"},
                        {"expected_draft_revision", revision()}, {"document", good}};
  ASSERT_TRUE(check_and_call_mcp_tool(connection, "save_draft", first_save));

  struct Case {
    const char* what;
    Json arguments;  // "draft_id" and "document" are added
  };
  const Case cases[] = {
      {"stale revision", Json{{"mode", "update"}, {"operation_id", "s2"}, {"expected_draft_revision", 999}}},
      {"reused operation id", Json{{"mode", "update"}, {"operation_id", "s1"}, {"expected_draft_revision", revision()}}},
      {"no operation id", Json{{"mode", "update"}, {"expected_draft_revision", revision()}}},
      {"blank operation id", Json{{"mode", "new"}, {"name", "n"}, {"operation_id", " "}}},
      {"fork reusing an id", Json{{"mode", "new"}, {"name", "n"}, {"operation_id", "s1"}}},
  };
  for (const Json* document : {&renamed, &missing_field, &bad_type}) {
    const auto checked = parse_world_document(*document);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + support::to_compact_json(*document).substr(0, 80));
      Json arguments = c.arguments;
      arguments["draft_id"] = draft;
      arguments["document"] = *document;
      // What the local save answers for the same body, from the same state (a refusal changes nothing).
      Json body = arguments;
      body.erase("draft_id");
      const auto local = local_api_request(project, "POST", save_path, body, std::nullopt);
      ASSERT_FALSE(local) << "every case is refused";
      const std::string want = checked ? local.error().to_string() : checked.error().to_string();
      EXPECT_EQ(verdict(check_and_call_mcp_tool(connection, "save_draft", arguments)), want);
    }
  }
  // Replaying the first save as it was answers it again.
  EXPECT_EQ(verdict(check_and_call_mcp_tool(connection, "save_draft", first_save)), "ok");
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
