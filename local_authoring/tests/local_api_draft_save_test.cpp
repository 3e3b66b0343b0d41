// Drafts and versions made from one another through the local API, and saves of several drafts
// under one operation id.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "asset_file_fixtures.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_api_requests.hpp"
#include "project_fixture.hpp"
#include "project_state_support.hpp"
#include "support/canonical_json.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::TempFolder;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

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

struct RefusedSave {
  const char* name;
  Json document;
  std::string code;
  std::string message;
};

// Documents the store refuses, each the starter world changed in one way: on the entity changed,
// and on entities left as they were whose rules read it.
std::vector<RefusedSave> refused_saves() {
  const Json starter = domain::build_starter_world_document();
  const auto edited = [&](const std::function<void(Json&)>& edit) {
    Json document = starter;
    edit(document);
    return document;
  };
  return {
      {"parent cycle", edited([](Json& d) {
         d["objects"]["object.floor"]["parent_id"] = "object.spawn";
         d["objects"]["object.spawn"]["parent_id"] = "object.floor";
       }), "invalid_document", "階層が循環しています"},
      {"dangling parent", edited([](Json& d) { d["objects"]["object.floor"]["parent_id"] = "object.gone"; }),
       "invalid_document", "親が存在しません: object.gone"},
      {"12,000 objects", edited([](Json& d) {
         for (int i = 0; i < 12'000; ++i) {
           const std::string id = "object.box" + std::to_string(i);
           Json box = d["objects"]["object.spawn"];
           box["id"] = id;
           box["kind"] = "group";
           d["objects"][id] = std::move(box);
         }
       }), "invalid_document", "Object上限を超えています"},
      // The typed reading comes first at the store and speaks for a value of the wrong kind.
      {"scripts as a list", edited([](Json& d) { d["lua_scripts"] = Json::array(); }), "invalid_request",
       "invalid type: sequence, expected a map"},
      {"a light's name as a number", edited([](Json& d) { d["objects"]["object.light"]["name"] = 5; }), "invalid_request",
       "invalid type: integer `5`, expected a string"},
      {"scene of untouched objects removed", edited([](Json& d) { d["scene_presets"].erase("scene.start"); }),
       "invalid_document", "場面参照が存在しません: scene.start"},
      {"declarations dropped", edited([](Json& d) { d["feature_declarations"] = Json::array(); }), "invalid_document",
       "機能宣言が不足しています: material.preset"},
  };
}

// A save is held against the whole document rules: nothing the rules refuse is stored, so the
// draft stays readable and editable.
TEST(DraftsAndVersions, SavesRefuseWhatTheDocumentRulesRefuse) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "検査").value();
  const std::string world = "/worlds/" + open_project_world_id(session).value();
  const std::string draft = session.state.active_draft_id;
  const Json starter = domain::build_starter_world_document();
  const std::string before = testing_support::file_text(session.root / ".vornakel/project.json");
  for (const RefusedSave& c : refused_saves()) {
    auto reply = local_api_request(session, "POST", world + "/drafts/" + draft + "/save",
                                   Json{{"operation_id", std::string("o-") + c.name}, {"mode", "update"},
                                        {"expected_draft_revision", 0}, {"document", c.document}},
                                   std::nullopt);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().code, c.code) << c.name;
    EXPECT_EQ(reply.error().message, c.message) << c.name;
  }
  EXPECT_EQ(testing_support::file_text(session.root / ".vornakel/project.json"), before);
  EXPECT_TRUE(support::json_equal(session.state.drafts[draft]["document"], starter));
}

// Over a draft known to pass the rules (as a passing save leaves it), a save is checked for what
// it changes, and refuses what the whole check refuses with the same error; so does a new draft
// saved from it.
TEST(DraftsAndVersions, SavesOverADraftKnownToPassRefuseAlike) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "検査").value();
  const std::string world = "/worlds/" + open_project_world_id(session).value();
  const std::string draft = session.state.active_draft_id;
  Json revision = 0;
  int operations = 0;
  const auto save = [&](const char* mode, const Json& document) {
    Json body{{"operation_id", "o" + std::to_string(++operations)}, {"mode", mode}, {"name", "新"},
              {"expected_draft_revision", revision}, {"document", document}};
    return local_api_request(session, "POST", world + "/drafts/" + draft + "/save", body, std::nullopt);
  };
  for (const RefusedSave& c : refused_saves()) {
    for (const char* mode : {"update", "new"}) {
      Json passing = domain::build_starter_world_document();
      passing["objects"]["object.floor"]["name"] = std::string("床 ") + c.name;
      auto saved = save("update", passing);
      ASSERT_TRUE(saved) << saved.error().to_string();
      revision = (*saved)["draft_revision"];
      ASSERT_TRUE(session.draft_memory.checked(draft, session.known_files));
      auto reply = save(mode, c.document);
      ASSERT_FALSE(reply) << c.name << " " << mode;
      EXPECT_EQ(reply.error().code, c.code) << c.name << " " << mode;
      EXPECT_EQ(reply.error().message, c.message) << c.name << " " << mode;
    }
  }
}

// The starter world with `count` more objects, groups named "object.box<i>".
Json starter_with_boxes(int count) {
  Json document = domain::build_starter_world_document();
  for (int i = 0; i < count; ++i) {
    const std::string id = "object.box" + std::to_string(i);
    Json box = document["objects"]["object.spawn"];
    box["id"] = id;
    box["kind"] = "group";
    document["objects"][id] = std::move(box);
  }
  return document;
}

// A save of a document of thousands of objects (hashed and compared in pieces at once), repeated
// under its operation id: the same body answers the draft as saved, a changed one is refused,
// and the draft is as the first save left it.
TEST(DraftsAndVersions, LargeSavesRepeatByOperationId) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "大").value();
  const std::string path = "/worlds/" + open_project_world_id(session).value() + "/drafts/" + session.state.active_draft_id + "/save";
  const Json document = starter_with_boxes(3000);
  const auto body = [&](const Json& saved) {
    return Json{{"operation_id", "big"}, {"mode", "update"}, {"expected_draft_revision", 0}, {"document", saved}};
  };
  auto first = local_api_request_text(session, "POST", path, body(document), std::nullopt);
  ASSERT_TRUE(first) << first.error().to_string();
  auto again = local_api_request_text(session, "POST", path, body(document), std::nullopt);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, *first);
  Json changed = document;
  changed["objects"]["object.box2999"]["name"] = "違う";
  auto refused = local_api_request_text(session, "POST", path, body(changed), std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "operation_mismatch: 同じ保存操作の内容を変更できません。");
  const Json& draft = session.state.drafts[session.state.active_draft_id];
  EXPECT_TRUE(support::json_equal(draft["document"], document));
  EXPECT_EQ(draft["draft_revision"], 1);
}

// Saves of a large document (hashed and compared in pieces at once), over a draft the session
// holds no entry texts of, over one whose texts its last commit left (the answer's document then
// copied from the text the digest wrote, or from those texts), and as a new draft: each answers
// what the whole draft view written afresh answers, is stored under the digest of the whole
// body, repeats alike, and leaves files that are the state written whole.
TEST(DraftsAndVersions, LargeSavesAnswerAndWriteAsTheWholeBodyAndStateDo) {
  TempFolder temp;
  ProjectSession session = create_project_session(temp.path() / "project", "大").value();
  const std::string world = "/worlds/" + open_project_world_id(session).value();
  const Json boxes = starter_with_boxes(600);
  struct Save {
    const char* name;
    const char* mode;
    std::function<void(Json& document)> edit;
  };
  const Save saves[] = {
      {"the first, over a draft the session holds no texts of", "update", [&](Json& d) { d = boxes; }},
      {"one object renamed", "update", [](Json& d) { d["objects"]["object.box7"]["name"] = "箱 7"; }},
      {"nothing changed", "update", [](Json&) {}},
      {"a name to escape", "overwrite", [](Json& d) { d["objects"]["object.box8"]["name"] = "\"箱\"\n\t\\ 8"; }},
      {"a position of fractions", "update",
       [](Json& d) { d["objects"]["object.box9"]["transform"]["position"] = Json::array({0.5, -0.0, 0.0000001}); }},
      {"an object added and one removed", "update",
       [](Json& d) {
         Json box = d["objects"]["object.box1"];
         box["id"] = "object.boxnew";
         d["objects"]["object.boxnew"] = std::move(box);
         d["objects"].erase("object.box2");
       }},
      {"two tables changed", "update",
       [](Json& d) {
         d["objects"]["object.box3"]["name"] = "三";
         d["scene_presets"]["scene.start"]["name"] = "始まり";
       }},
      {"saved as a new draft", "new", [](Json& d) { d["objects"]["object.box4"]["name"] = "四"; }},
      {"the new draft updated", "update", [](Json& d) { d["objects"]["object.box5"]["name"] = "五"; }},
  };
  int count = 0;
  for (const Save& save : saves) {
    SCOPED_TRACE(save.name);
    const std::string draft = world + "/drafts/" + session.state.active_draft_id;
    const Json& record = session.state.drafts[session.state.active_draft_id];
    Json document = record["document"];
    save.edit(document);
    const std::string operation_id = "save" + std::to_string(++count);
    Json body{{"operation_id", operation_id}, {"mode", save.mode}, {"document", std::move(document)}};
    if (std::string_view(save.mode) != "new") body["expected_draft_revision"] = record["draft_revision"];
    else body["name"] = "複製";
    const std::string digest = support::canonical_json_digest(body);
    auto answer = local_api_request_text(session, "POST", draft + "/save", Json(body), std::nullopt);
    ASSERT_TRUE(answer) << answer.error().to_string();
    const std::string saved = world + "/drafts/" + session.state.active_draft_id;
    EXPECT_EQ(*answer, support::to_compact_json(local_api_request(session, "GET", saved, nullptr, std::nullopt).value()));
    const Json* entry = nullptr;
    for (const auto& [key, value] : session.state.save_operations.items())
      if (key.ends_with(":" + operation_id)) entry = &value;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ((*entry)["body_hash"], digest);
    const std::string state_text = testing_support::expect_files_agree(session.root);
    EXPECT_EQ(state_text, project_state_text(read_project_state_file(session.root).value()));
    auto again = local_api_request_text(session, "POST", draft + "/save", body, std::nullopt);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *answer);
  }
}

// After each change of the asset or avatar set tables, a save over a draft that the last save
// left known to pass answers as a session that remembers nothing of the draft answers it: the
// entries it leaves alike may meet those tables differently now.
TEST(DraftsAndVersions, SavesAfterAssetAndAvatarSetChangesAnswerAsASessionThatRemembersNothing) {
  TempFolder temp;
  testing_support::AssetRequests r{create_project_session(temp.path() / "project", "素材").value()};
  const std::string img = r.uploaded("p.png", "image", "image/png", testing_support::png_file());
  const std::string glb = r.uploaded("m.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  const std::string fx = r.uploaded("fx", "effect", "application/vnd.vornakel.effect+zip", testing_support::effect_package_file());
  const std::string draft_id = r.session_.state.active_draft_id;
  const std::string draft = "/api/worlds/" + open_project_world_id(r.session_).value() + "/drafts/" + draft_id;
  // The floor places the model; a gimmick plays the effect and, a second later, another action in
  // step with it, which only an effect on the screen allows.
  const std::string play = R"({"at_ms":0,"action":{"type":"effect.play","asset_id":")" + fx + R"("}})";
  const std::string in_step = R"({"at_ms":1000,"sync_with_previous_effect":true,"action":{"type":"object.set_visible","target_object_id":"object.floor","visible":true}})";
  r.ok("POST", draft + "/commands",
       Json{{"operation_id", "setup"},
            {"type", "edit.batch"},
            {"payload",
             {{"operations",
               parse(R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model","value":{"asset_id":")" + glb +
                     R"("}},{"type":"automation.upsert","automation_id":"automation.glow","value":{"name":"光る","scene_id":"scene.start",)"
                     R"("trigger":{"type":"manual.triggered"},"capabilities":{"actions":["timeline.start","effect.play","object.set_visible"],)"
                     R"("objects":["object.floor"]},"actions":[{"type":"timeline.start","steps":[)" + play + "," + in_step + "]}]}}]")}}}});
  int saves = 0;
  // The draft's document with the floor renamed, saved over the draft as it stands in `session`.
  const auto save = [&](ProjectSession& session, const std::string& name) {
    Json document = session.state.drafts[draft_id]["document"];
    document["objects"]["object.floor"]["name"] = name;
    const Json body{{"operation_id", "save" + std::to_string(saves)},
                    {"mode", "update"},
                    {"expected_draft_revision", session.state.drafts[draft_id]["draft_revision"]},
                    {"document", std::move(document)}};
    return local_api_request(session, "POST", draft + "/save", body, std::nullopt);
  };
  const auto verdict = [](const Result<Json, CodeMessageError>& reply) {
    return reply ? support::to_compact_json((*reply)["document"]) : reply.error().to_string();
  };
  const auto set_effect_target = [&](const char* target) {
    r.ok("PATCH", "/api/assets/" + fx, Json{{"metadata", {{"effect", {{"target", target}}}}}});
  };
  set_effect_target("screen");
  const auto first = save(r.session_, "床 0");
  ASSERT_TRUE(first) << first.error().to_string();
  struct Change {
    const char* name;
    std::function<void()> change;
  };
  const Change changes[] = {
      {"nothing", [] {}},
      {"the effect moved into the world", [&] { set_effect_target("world"); }},
      {"the effect back on the screen", [&] { set_effect_target("screen"); }},
      {"the model revoked", [&] { r.ok("PATCH", "/api/assets/" + glb, Json{{"revoked", true}}); }},
      {"the model usable again", [&] { r.ok("PATCH", "/api/assets/" + glb, Json{{"revoked", false}}); }},
      {"an asset uploaded", [&] { r.uploaded("q.png", "image", "image/png", testing_support::png_file()); }},
      {"an unused asset deleted", [&] { r.ok("DELETE", "/api/assets/" + img); }},
      {"an avatar set made", [&] { r.ok("POST", "/api/avatar-sets", Json{{"name", "人"}, {"avatar_asset_id", glb}}); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    // The same project opened afresh: its session knows the draft passes the document rules, and
    // nothing of its references.
    const auto twin_folder = temp.path() / ("twin" + std::to_string(++saves));
    std::filesystem::copy(r.session_.root, twin_folder, std::filesystem::copy_options::recursive);
    ProjectSession twin = open_project_session(twin_folder).value();
    const std::string name = std::string("床 ") + std::to_string(saves);
    EXPECT_EQ(verdict(save(r.session_, name)), verdict(save(twin, name)));
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
