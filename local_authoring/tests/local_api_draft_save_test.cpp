// What a whole-document save changes in the draft record, and drafts and versions made from one
// another through the local API.
#include <gtest/gtest.h>

#include "domain/authoring/starter_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/editing/document_changes.hpp"
#include "local_authoring/lib/project_summary.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::TempFolder;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

std::vector<std::string> keys(const std::vector<ChangedEntity>& changes) {
  std::vector<std::string> out;
  for (const ChangedEntity& change : changes) out.push_back(change.collection + " " + change.key());
  return out;
}

TEST(DraftSaveChanges, ChangedEntities) {
  struct Case {
    std::string before, after;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {R"({"objects":{"a":{"n":1}}})", R"({"objects":{"a":{"n":1}}})", {}},
      {R"({"objects":{"a":{"n":1}}})", R"({"objects":{"a":{"n":1.0}}})", {"objects object:a"}},
      {R"({"objects":{"a":1,"b":2}})", R"({"objects":{"b":2,"c":3}})", {"objects object:a", "objects object:c"}},
      {R"({"scene_presets":{"s1":{"order":2},"s2":{"order":1}}})", R"({"scene_presets":{"s1":{"order":0},"s2":{"order":1}}})",
       {"document document:initial_scene_id", "scene_presets scene:s1"}},
      {R"({"scene_presets":{"s1":{"order":1},"s2":{"order":1}}})", R"({"scene_presets":{"s1":{"order":1},"s2":{"order":1},"s0":{"order":5}}})",
       {"scene_presets scene:s0"}},
      {R"({"lua_scripts":{"l":1},"cutins":{"c":1},"handouts":{"h":1}})", R"({"character_templates":{"t":1},"automations":{"x":1}})",
       {"handouts handout:h", "automations automation:x", "lua_scripts lua:l", "cutins cutin:c",
        "character_templates character_template:t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + " -> " + c.after);
    EXPECT_EQ(keys(changed_document_entities(parse(c.before), parse(c.after))), c.changes);
  }
}

TEST(DraftSaveChanges, RecordBookkeeping) {
  const Json before = parse(R"({"draft_revision":4,"history":[1],"redo":{"x":1},"entity_revisions":{"object:a":2},"name":"n"})");
  const Json document = parse(R"({"initial_scene_id":"s2","scene_presets":{"s1":{"order":0},"s2":{"order":1}},"objects":{"a":1,"b":1}})");
  const std::vector<ChangedEntity> changes{{"a", "objects", "object"}, {"b", "objects", "object"}};

  Json overwrite = before;
  reset_history_after_draft_save(overwrite, document, changes, false);
  EXPECT_EQ(overwrite["draft_revision"], 5);
  EXPECT_EQ(overwrite["history"], Json::array());
  EXPECT_EQ(overwrite["redo"], Json::object());
  EXPECT_EQ(overwrite["entity_revisions"], parse(R"({"object:a":3,"object:b":1})"));
  EXPECT_EQ(overwrite["document"]["initial_scene_id"], "s2");  // the first scene did not change
  EXPECT_EQ(overwrite["name"], "n");

  Json fresh = before;
  reset_history_after_draft_save(fresh, document, {}, true);
  EXPECT_EQ(fresh["document"]["initial_scene_id"], "s1");
  EXPECT_EQ(fresh["draft_revision"], 4);
  EXPECT_EQ(fresh["history"], Json::array({1}));

  Json odd = parse(R"({"draft_revision":-1})");
  reset_history_after_draft_save(odd, parse(R"({"initial_scene_id":"x"})"), {{"initial_scene_id", "document", "document"}}, false);
  EXPECT_EQ(odd["draft_revision"], 1);
  EXPECT_TRUE(odd["document"]["initial_scene_id"].is_null());
  EXPECT_EQ(odd["entity_revisions"], parse(R"({"document:initial_scene_id":1})"));
}

TEST(DraftsAndVersions, MadeFromOneAnother) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "版").value();
  const std::string world = "/worlds/" + open_project_world_id(session).value();
  const std::string first = session.state.active_draft_id;
  auto ok = [&](std::string_view method, const std::string& path, const Json& body) {
    auto reply = local_api_request(session, method, path, body, std::nullopt);
    EXPECT_TRUE(reply) << path << ": " << reply.error().to_string();
    return reply ? *reply : Json();
  };
  Json document = domain::build_starter_world_document();
  document["objects"]["object.floor"]["name"] = "床二";
  ok("POST", world + "/drafts/" + first + "/save",
     Json{{"operation_id", "o"}, {"mode", "update"}, {"expected_draft_revision", 0}, {"document", document}});
  // The same operation id under another draft is a save of its own.
  const std::string other = ok("POST", world + "/drafts", Json{{"name", "他"}, {"version_id", nullptr}})["id"];
  Json saved = ok("POST", world + "/drafts/" + other + "/save",
                  Json{{"operation_id", "o"}, {"mode", "update"}, {"expected_draft_revision", 0}, {"document", document}});
  EXPECT_EQ(saved["draft_revision"], 1);
  EXPECT_EQ(saved["entity_revisions"], parse(R"({"object:object.floor":1})"));

  const std::string v1 = ok("POST", world + "/versions", Json{{"draft_id", first}, {"draft_revision", 1}, {"name", " 初版 "}})["id"];
  ok("POST", world + "/versions", Json{{"draft_id", first}, {"draft_revision", 1}});
  EXPECT_EQ(ok("POST", world + "/versions", Json{{"draft_id", first}, {"draft_revision", 1}})["name"], "バージョン 3");
  EXPECT_EQ(session.state.versions[v1]["name"], "初版");

  Json from_version = ok("POST", world + "/drafts", Json{{"name", "版から"}, {"version_id", v1}});
  EXPECT_TRUE(support::json_equal(from_version["document"], document));
  Json copied = ok("POST", world + "/draft-copies", Json{{"operation_id", "c"}, {"name", "写"}, {"base_version_id", v1}});
  EXPECT_TRUE(support::json_equal(copied["document"], document));
  EXPECT_EQ(copied["draft_revision"], 0);
  EXPECT_EQ(session.state.active_draft_id, copied["id"]);
  // A repeated copy whose draft was deleted finds nothing and makes nothing.
  ok("DELETE", world + "/drafts/" + copied["id"].get<std::string>(), Json{{"operation_id", "x"}, {"expected_draft_revision", 0}});
  const std::size_t drafts = session.state.drafts.size();
  auto repeat = local_api_request(session, "POST", world + "/draft-copies",
                                  Json{{"operation_id", "c"}, {"name", "写"}, {"base_version_id", v1}}, std::nullopt);
  ASSERT_FALSE(repeat);
  EXPECT_EQ(repeat.error().code, "not_found");
  EXPECT_EQ(session.state.drafts.size(), drafts);
}

}  // namespace
}  // namespace vornakel::local_authoring
