// Draft commands through the local API door on a temporary project: edits, undo and redo, leases,
// replays, refusals that leave the project's files as they were, and a save that ends the history.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "domain/authoring/starter_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/versions.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::file_text;
using testing_support::folder_snapshot;
using testing_support::TempFolder;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

std::string shown(const Result<Json, CodeMessageError>& reply) {
  return reply ? support::to_compact_json(*reply) : reply.error().to_string();
}

Json edit(std::string_view operation_id, std::string_view operations) {
  return Json{{"operation_id", operation_id}, {"type", "edit.batch"}, {"payload", Json{{"operations", parse(operations)}}}};
}

Json command(std::string_view operation_id, std::string_view type, Json payload = Json::object()) {
  return Json{{"operation_id", operation_id}, {"type", type}, {"payload", std::move(payload)}};
}

std::string rename(std::string_view id, std::string_view name) {
  return std::string(R"({"type":"object.rename","target_object_id":")") + std::string(id) + R"(","name":")" +
         std::string(name) + R"("})";
}

class DraftCommandRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "テスト").value();
    world_ = "/api/worlds/" + open_project_world_id(session_).value();
    draft_ = session_.state.active_draft_id;
    commands_ = world_ + "/drafts/" + draft_ + "/commands";
  }
  Result<Json, CodeMessageError> post(const std::string& path, const Json& body) {
    return local_api_request(session_, "POST", path, body, std::nullopt);
  }
  Json ok(const Json& body) {
    auto reply = post(commands_, body);
    EXPECT_TRUE(reply) << shown(reply);
    return reply ? *reply : Json();
  }
  Json stored_draft() const {
    return parse(file_text(session_.root / ".vornakel/project.json"))["drafts"][draft_];
  }
  Json world_objects() const { return parse(file_text(session_.root / "world.json"))["document"]["objects"]; }

  TempFolder temp_;
  ProjectSession session_;
  std::string world_;
  std::string draft_;
  std::string commands_;
};

TEST_F(DraftCommandRoute, EditsUndoRedoAndLeasesAreCommitted) {
  const Json first = ok(edit("e1", "[" + rename("object.floor", "地面") + "]"));
  EXPECT_EQ(first["draft_revision"], 1);
  EXPECT_EQ(first["result"]["changed"], Json::array({"object.floor"}));
  EXPECT_EQ(stored_draft()["draft_revision"], 1);
  EXPECT_EQ(world_objects()["object.floor"]["name"], "地面");
  testing_support::expect_files_agree(session_.root);

  // A replay answers the first ack and raises nothing; other content under the id is refused.
  EXPECT_EQ(shown(post(commands_, edit("e1", "[" + rename("object.floor", "地面") + "]"))), shown(first));
  EXPECT_EQ(stored_draft()["draft_revision"], 1);
  Json as_float = edit("e1", "[" + rename("object.floor", "地面") + "]");
  as_float["payload"]["operations"][0]["order"] = 1.0;
  Json as_int = as_float;
  as_int["payload"]["operations"][0]["order"] = 1;
  ASSERT_TRUE(post(commands_, [&] { Json c = as_int; c["operation_id"] = "e-int"; return c; }()));
  for (const Json& changed : {edit("e1", "[" + rename("object.floor", "床2") + "]"), as_float})
    EXPECT_EQ(shown(post(commands_, changed)), "operation_mismatch: 操作IDが再利用されています");
  Json int_then_float = as_float;
  int_then_float["operation_id"] = "e-int";
  EXPECT_EQ(shown(post(commands_, int_then_float)), "operation_mismatch: 操作IDが再利用されています");

  EXPECT_EQ(ok(command("u1", "edit.undo"))["draft_revision"], 3);
  EXPECT_EQ(world_objects()["object.floor"]["name"], "地面");  // the "e-int" rename is undone
  EXPECT_EQ(ok(command("r1", "edit.redo"))["draft_revision"], 4);

  const Json lease = ok(command("l1", "lease.acquire", parse(R"({"mode":"edit","object_ids":["object.light"]})")));
  EXPECT_EQ(lease["draft_revision"], 4);
  const Json token = lease["result"]["token"];
  const Json generation = lease["result"]["generation"];
  EXPECT_TRUE(stored_draft()["leases"].contains(token.get<std::string>()));
  Json leased = edit("e2", "[" + rename("object.light", "灯り") + "]");
  leased["payload"]["lease_token"] = token;
  leased["payload"]["lease_generation"] = generation;
  EXPECT_EQ(ok(leased)["draft_revision"], 5);
  const Json renewed = ok(command("l2", "lease.renew", Json{{"token", token}, {"generation", generation}}));
  EXPECT_EQ(renewed["result"]["token"], token);
  EXPECT_EQ(ok(command("l3", "lease.release", Json{{"token", token}, {"generation", generation}}))["result"],
            parse(R"({"released":true})"));
  EXPECT_FALSE(stored_draft()["leases"].contains(token.get<std::string>()));
  EXPECT_EQ(stored_draft()["draft_revision"], 5);
  EXPECT_EQ(session_.state.active_draft_id, draft_);
}

TEST_F(DraftCommandRoute, RefusalsChangeNoFile) {
  std::string too_many = "[";
  for (int i = 0; i < 129; ++i) too_many += (i ? "," : "") + rename("object.floor", "x");
  too_many += "]";
  Json unknown_lease = edit("b", "[" + rename("object.floor", "x") + "]");
  unknown_lease["payload"]["lease_token"] = "lease_none";
  unknown_lease["payload"]["lease_generation"] = 1;
  struct Case {
    std::string path;
    Json body;
    std::string error;
  };
  const Case cases[] = {
      {commands_, edit("b", "[]"), "limit_exceeded: 編集は1件から128件です"},
      {commands_, edit("b", too_many), "limit_exceeded: 編集は1件から128件です"},
      {commands_, unknown_lease, "not_authorized: この物体の操作は終了しています。もう一度選択してください"},
      {commands_, command("b", "lease.renew", parse(R"({"token":"lease_none","generation":1})")),
       "not_authorized: この操作は終了しています。もう一度選択してください"},
      {commands_,
       edit("b", R"([{"type":"object.create","object":{"id":"object.a","kind":"group","name":"a","order":0,"parent_id":"object.light"}},
                    {"type":"object.reparent","target_object_id":"object.light","parent_id":"object.a"}])"),
       ""},  // a cycle: the document rules refuse it
      {commands_,
       edit("b", "[" + rename("object.floor", "1") + "," + rename("object.light", "2") + "," +
                     rename("object.none", "3") + "," + rename("object.spawn", "4") + "," + rename("object.root", "5") + "]"),
       "not_found: 物体が見つかりません"},
      {commands_, command("b", "edit.undo"), "not_found: 戻せる操作がありません"},
      {commands_, command("b", "edit.paint"), ""},  // refused by the command reader
      {world_ + "/drafts/draft_none/commands", edit("b", "[" + rename("object.floor", "x") + "]"),
       "not_found: 指定したローカルデータがありません。"},
      // The project's references are checked before the draft is looked up.
      {world_ + "/drafts/draft_none/commands",
       edit("b", R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model",
                     "value":{"asset_id":"nope"}}])"),
       "asset_unavailable: 素材「nope」がプロジェクトにありません。"},
  };
  const auto before = folder_snapshot(session_.root);
  for (const Case& c : cases) {
    const auto reply = post(c.path, c.body);
    ASSERT_FALSE(reply) << support::to_compact_json(c.body);
    if (!c.error.empty()) {
      EXPECT_EQ(reply.error().to_string(), c.error);
    }
    EXPECT_EQ(folder_snapshot(session_.root), before) << support::to_compact_json(c.body);
  }
  EXPECT_EQ(post(commands_, cases[4].body).error().code, "invalid_document");
  EXPECT_EQ(post(commands_, command("b", "edit.paint")).error().code, "invalid_request");
}

// Every way a draft command's envelope or payload can be malformed, in the order the route
// judges them: the command reader's text first (as invalid_request), then the project's
// references, the draft, the command's own rules. Nothing is written.
TEST_F(DraftCommandRoute, MalformedCommandsAnswerInTheRoutesOrder) {
  const std::string floor = rename("object.floor", "x");
  const std::string ops = "[" + floor + "]";
  const std::string reader = "invalid_request: ";
  struct Case {
    const char* name;
    std::string body;  // JSON text
    std::string error;
  };
  const Case cases[] = {
      // The envelope.
      {"array", "[]", reader + "invalid type: sequence, expected struct DraftCommand"},
      {"text", R"("edit")", reader + "invalid type: string \"edit\", expected struct DraftCommand"},
      {"no operation id", R"({"type":"edit.undo","payload":{}})", reader + "missing field `operation_id`"},
      {"operation id null", R"({"operation_id":null,"type":"edit.undo","payload":{}})",
       reader + "invalid type: null, expected a string"},
      {"operation id a number", R"({"operation_id":5,"type":"edit.undo","payload":{}})",
       reader + "invalid type: integer `5`, expected a string"},
      {"operation id empty", R"({"operation_id":"","type":"edit.undo","payload":{}})",
       "invalid_command: operation_idが必要です"},
      {"no type", R"({"operation_id":"m","payload":{}})", reader + "missing field `type`"},
      {"type null", R"({"operation_id":"m","type":null,"payload":{}})", reader + "invalid type: null, expected string or map"},
      {"type a number", R"({"operation_id":"m","type":3,"payload":{}})",
       reader + "invalid type: integer `3`, expected string or map"},
      {"type unknown", R"({"operation_id":"m","type":"edit.paint","payload":{}})",
       reader + "unknown variant `edit.paint`, expected one of `edit.batch`, `edit.undo`, `edit.redo`, `lease.acquire`, "
                "`lease.renew`, `lease.release`"},
      {"session command type", R"({"operation_id":"m","type":"chat.send","payload":{}})",
       reader + "unknown variant `chat.send`, expected one of `edit.batch`, `edit.undo`, `edit.redo`, `lease.acquire`, "
                "`lease.renew`, `lease.release`"},
      {"no payload", R"({"operation_id":"m","type":"edit.undo"})", reader + "missing field `payload`"},
      {"undo payload null", R"({"operation_id":"m","type":"edit.undo","payload":null})",
       reader + "invalid type: null, expected struct Empty"},
      // Preconditions.
      {"preconditions an object", R"({"operation_id":"m","type":"edit.undo","payload":{},"preconditions":{}})",
       reader + "invalid type: map, expected a sequence"},
      {"precondition without revision",
       R"({"operation_id":"m","type":"edit.undo","payload":{},"preconditions":[{"entity_type":"object","entity_id":"object.floor"}]})",
       reader + "missing field `revision`"},
      {"precondition empty type",
       R"({"operation_id":"m","type":"edit.undo","payload":{},"preconditions":[{"entity_type":"","entity_id":"object.floor","revision":0}]})",
       "invalid_command: entity_typeが必要です"},
      {"precondition empty id",
       R"({"operation_id":"m","type":"edit.undo","payload":{},"preconditions":[{"entity_type":"object","entity_id":"","revision":0}]})",
       "invalid_command: entity_idが必要です"},
      {"precondition in the array form",
       R"({"operation_id":"m","type":"edit.undo","payload":{},"preconditions":[["object","object.floor",0]]})",
       "invalid_command: entity_typeが必要です"},
      {"precondition stale",
       R"({"operation_id":"m","type":"edit.undo","payload":{},"preconditions":[{"entity_type":"object","entity_id":"object.floor","revision":4}]})",
       "conflict: 対象が別の操作で変更されています"},
      // The edit batch.
      {"batch payload null", R"({"operation_id":"m","type":"edit.batch","payload":null})",
       reader + "invalid type: null, expected struct EditBatch"},
      {"batch without operations", R"({"operation_id":"m","type":"edit.batch","payload":{}})",
       reader + "missing field `operations`"},
      {"operations null", R"({"operation_id":"m","type":"edit.batch","payload":{"operations":null}})",
       reader + "invalid type: null, expected a sequence"},
      {"operations an object", R"({"operation_id":"m","type":"edit.batch","payload":{"operations":{}}})",
       reader + "invalid type: map, expected a sequence"},
      {"no operation", R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[]}})",
       "limit_exceeded: 編集は1件から128件です"},
      {"batch payload a text", R"({"operation_id":"m","type":"edit.batch","payload":"x"})",
       reader + "invalid type: string \"x\", expected struct EditBatch"},
      {"operation unknown", R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.paint"}]}})",
       reader + "unknown variant `object.paint`, expected one of `document.set_initial_scene`, `document.set_model_lod`, "
                "`object.create`, `object.set_transform`, `object.set_component`, `object.rename`, `object.reparent`, "
                "`object.set_scene`, `object.delete`, `object.duplicate`, `collection.upsert`, `collection.delete`, "
                "`scene.upsert`, `scene.delete`, `handout.upsert`, `handout.delete`, `automation.upsert`, "
                "`automation.delete`, `lua.upsert`, `lua.delete`, `cutin.upsert`, `cutin.delete`, "
                "`character_template.upsert`, `character_template.delete`"},
      {"force release as text",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.rename","target_object_id":"object.floor","name":"x","force_release":"yes"}]}})",
       reader + "invalid type: string \"yes\", expected a boolean"},
      {"operation without type", R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"name":"x"}]}})",
       reader + "missing field `type`"},
      {"rename without name",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.rename","target_object_id":"object.floor"}]}})",
       reader + "missing field `name`"},
      {"rename without target",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.rename","name":"x"}]}})",
       reader + "missing field `target_object_id`"},
      {"lease token a number",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":)" + ops + R"(,"lease_token":5}})",
       reader + "invalid type: integer `5`, expected a string"},
      {"lease generation below zero",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":)" + ops +
           R"(,"lease_token":"lease_none","lease_generation":-1}})",
       reader + "invalid value: integer `-1`, expected u64"},
      {"lease generation without token",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":)" + ops + R"(,"lease_generation":1}})",
       "invalid_command: lease_tokenが必要です"},
      {"lease token empty",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":)" + ops + R"(,"lease_token":""}})",
       "invalid_command: lease_tokenが必要です"},
      // Leases.
      {"lease mode unknown", R"({"operation_id":"m","type":"lease.acquire","payload":{"mode":"fly","object_ids":["object.floor"]}})",
       reader + "unknown variant `fly`, expected `edit` or `grab`"},
      {"lease without mode", R"({"operation_id":"m","type":"lease.acquire","payload":{"object_ids":["object.floor"]}})",
       "invalid_command: modeが必要です"},
      {"lease renew without token", R"({"operation_id":"m","type":"lease.renew","payload":{"generation":1}})",
       reader + "missing field `token`"},
      {"lease release generation as text",
       R"({"operation_id":"m","type":"lease.release","payload":{"token":"t","generation":"1"}})",
       reader + "invalid type: string \"1\", expected u64"},
  };
  const auto before = folder_snapshot(session_.root);
  for (const Case& c : cases) {
    const auto reply = post(commands_, parse(c.body));
    ASSERT_FALSE(reply) << c.name << " gave " << support::to_compact_json(*reply);
    EXPECT_EQ(reply.error().to_string(), c.error) << c.name;
    EXPECT_EQ(folder_snapshot(session_.root), before) << c.name;
  }
  // The reader judges the body before the draft is looked up; the command's own rules after.
  EXPECT_EQ(shown(post(world_ + "/drafts/draft_none/commands", parse(cases[2].body))), cases[2].error);
  EXPECT_EQ(shown(post(world_ + "/drafts/draft_none/commands", parse(cases[5].body))),
            "not_found: 指定したローカルデータがありません。");
}

TEST_F(DraftCommandRoute, AnUpdateSaveEmptiesTheHistory) {
  ok(edit("e1", "[" + rename("object.floor", "地面") + "]"));
  Json document = domain::build_starter_world_document();
  const Json save{{"operation_id", "s1"}, {"mode", "update"}, {"expected_draft_revision", 1}, {"document", document}};
  ASSERT_TRUE(post(world_ + "/drafts/" + draft_ + "/save", save));
  const Json draft = stored_draft();
  EXPECT_EQ(draft["history"], Json::array());
  EXPECT_EQ(draft["draft_revision"], 2);
  EXPECT_EQ(draft["entity_revisions"]["object:object.floor"], 2);
  EXPECT_EQ(shown(post(commands_, command("u1", "edit.undo"))), "not_found: 戻せる操作がありません");
  Json stale = edit("e2", "[" + rename("object.floor", "x") + "]");
  stale["preconditions"] = parse(R"([{"entity_type":"object","entity_id":"object.floor","revision":1}])");
  EXPECT_EQ(shown(post(commands_, stale)), "conflict: 対象が別の操作で変更されています");
}

// An edit checks what it wrote only while the draft is known to have passed the whole check in
// this process. A draft changed by hand gets the whole check, which refuses an object the edit
// does not touch: a draft read again from a hand-edited project.json, and the checked draft once
// the session sees its files change (project.json and world.json alike, so the reload takes the
// draft as it is).
TEST_F(DraftCommandRoute, AHandEditedDraftGetsTheWholeCheck) {
  const Json hidden = parse(R"({"audience":{"scope":"nobody"}})");
  auto hide_light = [&](Json& document) { document["objects"]["object.light"]["components"]["visibility"] = hidden; };
  auto post_rename = [&](const std::string& draft, const std::string& operation_id) {
    return shown(post(world_ + "/drafts/" + draft + "/commands", edit(operation_id, "[" + rename("object.floor", "床") + "]")));
  };
  const std::string first = draft_;
  ASSERT_TRUE(post(world_ + "/drafts", Json{{"name", "二つ目"}}));
  const std::string second = session_.state.active_draft_id;
  ASSERT_NE(second, first);
  // Opening puts every draft through the whole check: the active one is known to pass.
  auto opened = open_project_session(session_.root);
  ASSERT_TRUE(opened) << opened.error().to_string();
  session_ = std::move(*opened);
  ASSERT_TRUE(session_.draft_memory.checked(second, session_.known_files));

  // The first draft, no longer the one world.json shows, is edited by hand; the next request
  // reads it as it is.
  Json stored = parse(file_text(session_.root / ".vornakel/project.json"));
  hide_light(stored["drafts"][first]["document"]);
  ASSERT_TRUE(write_project_file_bytes(session_.root, ".vornakel/project.json", support::to_pretty_json(stored)));
  EXPECT_EQ(post_rename(first, "e1"), "invalid_document: 不正な公開範囲");

  // The second draft passes an edit, then both of its files are edited by hand.
  ASSERT_EQ(post_rename(second, "e2").substr(0, 1), "{");
  ASSERT_TRUE(session_.draft_memory.checked(second, session_.known_files));
  stored = parse(file_text(session_.root / ".vornakel/project.json"));
  hide_light(stored["drafts"][second]["document"]);
  Json world = parse(file_text(session_.root / "world.json"));
  hide_light(world["document"]);
  ASSERT_TRUE(write_project_file_bytes(session_.root, ".vornakel/project.json", support::to_pretty_json(stored)));
  ASSERT_TRUE(write_project_file_bytes(session_.root, "world.json", support::to_pretty_json(world)));
  EXPECT_EQ(post_rename(second, "e3"), "invalid_document: 不正な公開範囲");
  EXPECT_FALSE(session_.draft_memory.checked(second, session_.known_files));
  EXPECT_FALSE(session_.draft_memory.checked(first, session_.known_files));
}

// A commit writes the draft's document from the entry texts of the last commit, rewriting only
// what the requests since wrote: after every request of a sequence that edits, undoes, refuses,
// saves versions, replaces the document and is edited by hand, the files hold what writing the
// state afresh gives.
TEST_F(DraftCommandRoute, KeptEntryTextsGiveTheFilesAFreshWriteGives) {
  auto fresh_state_text = [&] { return project_state_text(session_.state); };
  auto fresh_world_text = [&] {
    std::string text;
    support::StringByteSink sink(text);
    EXPECT_TRUE(write_world_file(session_.state, sink));
    return text;
  };
  auto expect_fresh = [&](const std::string& step) {
    EXPECT_EQ(file_text(session_.root / ".vornakel/project.json"), fresh_state_text()) << step;
    EXPECT_EQ(file_text(session_.root / "world.json"), fresh_world_text()) << step;
  };
  const std::string transform = R"({"position":[1,2.5,3],"rotation":[0,0,0,1],"scale":[1,1,1]})";
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"rename", "[" + rename("object.floor", "地面") + "]"},
      {"create",
       R"([{"type":"object.create","object":{"id":"object.a","kind":"group","name":"a","order":0,"parent_id":"object.light"}},
           {"type":"object.create","object":{"id":"object.b","kind":"group","name":"b","order":0,"parent_id":"object.a"}}])"},
      {"transform", R"([{"type":"object.set_transform","target_object_id":"object.a","transform":)" + transform + "}]"},
      {"reparent", R"([{"type":"object.reparent","target_object_id":"object.b","parent_id":"object.root"}])"},
      {"duplicate", R"([{"type":"object.duplicate","target_object_id":"object.a"}])"},
      {"handout", R"([{"type":"handout.upsert","handout_id":"handout.note","value":{"title":"メモ","body":"本文"}}])"},
      {"delete subtree", R"([{"type":"object.delete","target_object_id":"object.a"}])"},
      {"two in one", "[" + rename("object.spawn", "出現") + "," + rename("object.b", "び") + "]"},
  };
  std::size_t next = 0;
  for (const auto& [step, operations] : edits) {
    ok(edit("t" + std::to_string(++next), operations));
    expect_fresh(step);
    EXPECT_TRUE(session_.draft_memory.texts(draft_, session_.known_files)) << step;
  }
  for (const char* type : {"edit.undo", "edit.undo", "edit.redo"}) {
    ok(command("t" + std::to_string(++next), type));
    expect_fresh(type);
  }
  // A refused command, a replay and a lease keep the texts as they were.
  EXPECT_FALSE(post(commands_, edit("t-bad", "[" + rename("object.none", "x") + "]")));
  ok(edit("t1", edits[0].second));
  ok(command("t-lease", "lease.acquire", parse(R"({"mode":"edit","object_ids":["object.light"]})")));
  ok(edit("t" + std::to_string(++next), "[" + rename("object.light", "灯") + "]"));
  expect_fresh("after a refusal, a replay and a lease");

  // A version saved from the draft is written through the draft's texts; removing it keeps them.
  const Json draft = local_api_request(session_, "GET", world_ + "/drafts/" + draft_, nullptr, std::nullopt).value();
  const Json version = post(world_ + "/versions", Json{{"draft_id", draft_}, {"draft_revision", draft["draft_revision"]},
                                                        {"name", "v1"}})
                           .value();
  expect_fresh("version");
  ASSERT_TRUE(local_api_request(session_, "DELETE", world_ + "/versions/" + version["id"].get<std::string>(),
                                Json{{"operation_id", "t-del"}}, std::nullopt));
  EXPECT_TRUE(session_.draft_memory.texts(draft_, session_.known_files));
  ok(edit("t" + std::to_string(++next), "[" + rename("object.floor", "床") + "]"));
  expect_fresh("after the version's removal");

  // A whole document saved over the draft, then a hand edit of world.json of the same length:
  // the texts of before are not used for either.
  Json document = draft["document"];
  document["objects"]["object.spawn"]["name"] = "別名";
  const Json current = local_api_request(session_, "GET", world_ + "/drafts/" + draft_, nullptr, std::nullopt).value();
  ASSERT_TRUE(post(world_ + "/drafts/" + draft_ + "/save", Json{{"operation_id", "t-save"}, {"mode", "update"},
                                                              {"expected_draft_revision", current["draft_revision"]},
                                                              {"document", document}}));
  expect_fresh("save");
  ok(edit("t" + std::to_string(++next), "[" + rename("object.floor", "床x") + "]"));
  std::string world = file_text(session_.root / "world.json");
  const std::size_t at = world.find("\"床x\"");
  ASSERT_NE(at, std::string::npos);
  world.replace(at, std::string("\"床x\"").size(), "\"床y\"");
  ASSERT_TRUE(write_project_file_bytes(session_.root, "world.json", world));
  ok(edit("t" + std::to_string(++next), "[" + rename("object.spawn", "出") + "]"));
  expect_fresh("hand edit");
  EXPECT_NE(file_text(session_.root / "world.json").find("\"床y\""), std::string::npos);
}

// Saved versions are written from the texts the last commit kept: after every request of a
// sequence that saves versions, deletes one, opens the project again, edits, changes the state
// file from outside and adds a pulled version under an id the project holds, the state file is
// what writing the state read back from it afresh gives, and the world file too.
TEST_F(DraftCommandRoute, KeptVersionTextsGiveTheFilesAFreshWriteGives) {
  auto expect_fresh = [&](const std::string& step) {
    const std::string stored = file_text(session_.root / ".vornakel/project.json");
    EXPECT_EQ(stored, project_state_text(session_.state)) << step;
    EXPECT_EQ(stored, project_state_text(read_project_state_file(session_.root).value())) << step;
    std::string world;
    support::StringByteSink sink(world);
    EXPECT_TRUE(write_world_file(session_.state, sink));
    EXPECT_EQ(file_text(session_.root / "world.json"), world) << step;
    EXPECT_EQ(file_text(session_.root / "manifest.json"), support::to_pretty_json(manifest_file_value(session_.state))) << step;
    EXPECT_FALSE(std::filesystem::exists(session_.root / ".vornakel/transaction.json")) << step;
  };
  // Answered as text (as the front end takes it), which is the stored record's text.
  auto save_version = [&](const std::string& name) {
    const Json draft = local_api_request(session_, "GET", world_ + "/drafts/" + draft_, nullptr, std::nullopt).value();
    const std::string answer =
        local_api_request_text(session_, "POST", world_ + "/versions",
                               Json{{"draft_id", draft_}, {"draft_revision", draft["draft_revision"]}, {"name", name}},
                               std::nullopt)
            .value();
    expect_fresh("save " + name);
    const std::string id = parse(answer)["id"].get<std::string>();
    EXPECT_EQ(answer, support::to_compact_json(session_.state.versions[id]));
    return id;
  };
  std::vector<std::string> versions;
  for (int i = 0; i < 3; ++i) {
    ok(edit("v" + std::to_string(i), "[" + rename("object.floor", "床" + std::to_string(i)) + "]"));
    expect_fresh("edit " + std::to_string(i));
    versions.push_back(save_version("v" + std::to_string(i)));
  }
  ASSERT_TRUE(local_api_request(session_, "DELETE", world_ + "/versions/" + versions[1], Json{{"operation_id", "v-del"}},
                                std::nullopt));
  expect_fresh("delete");

  // Opened again: the first edit copies the texts the opening's commit wrote.
  session_ = open_project_session(session_.root).value();
  ok(edit("v-after-open", "[" + rename("object.light", "灯") + "]"));
  expect_fresh("after opening");

  // Another program rewrites a kept version in the state file: the next commit writes what the
  // file now holds, not the text this session kept.
  Json outside = parse(file_text(session_.root / ".vornakel/project.json"));
  outside["versions"][versions[0]]["name"] = "外で変更";
  ASSERT_TRUE(write_project_file_bytes(session_.root, ".vornakel/project.json", support::to_pretty_json(outside)));
  ok(edit("v-after-outside", "[" + rename("object.spawn", "出現") + "]"));
  expect_fresh("outside change");
  EXPECT_EQ(session_.state.versions[versions[0]]["name"], "外で変更");

  // A pulled version replaces the record of its id.
  {
    const auto lock = lock_project_folder(session_.root).value();
    ASSERT_TRUE(add_version_to_project(session_, versions[2], "取り込み", domain::build_starter_world_document()));
    remember_project_files(session_);
  }
  expect_fresh("pull");
  ok(edit("v-after-pull", "[" + rename("object.spawn", "出") + "]"));
  expect_fresh("after the pull");
  EXPECT_EQ(session_.state.versions[versions[2]]["name"], "取り込み");
}

}  // namespace
}  // namespace vornakel::local_authoring
