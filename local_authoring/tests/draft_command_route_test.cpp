// Draft commands through the local API door on a temporary project: edits, undo and redo, leases,
// replays, refusals that leave the project's files as they were, and a save that ends the history.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "domain/world/starter_world.hpp"
#include "local_authoring/api/drafts.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/versions.hpp"
#include "local_authoring/api/world_routes.hpp"
#include "local_authoring/archive/version_import/web_version_import.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "asset_file_fixtures.hpp"
#include "project_fixture.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_same_text.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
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
  // The three files are what writing the live state afresh gives, the state file is what writing
  // the state read back from it gives, and no journal is left.
  void expect_fresh_files(const std::string& step) const {
    const std::string stored = file_text(session_.root / ".vornakel/project.json");
    EXPECT_EQ(stored, project_state_text(session_.state)) << step;
    EXPECT_EQ(stored, project_state_text(read_project_state_file(session_.root).value())) << step;
    std::string world;
    support::StringByteSink sink(world);
    EXPECT_TRUE(write_world_file(session_.state, sink));
    EXPECT_EQ(file_text(session_.root / "world.json"), world) << step;
    EXPECT_EQ(file_text(session_.root / "manifest.json"), support::to_pretty_json(manifest_file_value(session_.state))) << step;
    EXPECT_FALSE(std::filesystem::exists(session_.root / ".vornakel/transaction.json")) << step;
  }

  // A ready asset of `kind` with its file `path`, committed.
  void add_asset(const std::string& id, std::string_view kind, const std::string& path) {
    const std::string bytes = id + " bytes";
    ASSERT_TRUE(write_project_file_bytes(session_.root, path, bytes));
    session_.state.assets[id] = {{"id", id},        {"kind", kind},          {"status", "ready"},
                                 {"owner", "local-author"}, {"path", path}, {"size", bytes.size()},
                                 {"content_hash", support::sha256_hex(bytes)},        {"created_at", 1},
                                 {"hidden", false},     {"shared", true},           {"upload_size", bytes.size()}};
    const auto lock = lock_project_folder(session_.root);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  }
  // A model asset "wood" with its file, committed.
  void add_wood_model() { add_asset("wood", "model", "assets/wood.glb"); }
  static constexpr std::string_view kFloorOfWood =
      R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model","value":{"asset_id":"wood"}}])";
  // The asset ids manifest.json lists.
  std::vector<std::string> listed_assets() const {
    std::vector<std::string> ids;
    const Json manifest = parse(file_text(session_.root / "manifest.json"));
    for (const Json& entry : manifest["assets"]) ids.push_back(entry["id"]);
    return ids;
  }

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
       "conflict: 対象が別の操作で変更されています。下書きを読み直してから編集し直してください"},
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
      // Each operation where its rules judge it, once the reader took it.
      {"rename name empty",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.rename","target_object_id":"object.floor","name":""}]}})",
       "invalid_command: nameが必要です"},
      {"reparent of the root",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.reparent","target_object_id":"object.root","parent_id":"object.floor"}]}})",
       "root_protected: rootは移動できません"},
      {"component unknown",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.set_component","target_object_id":"object.floor","component":"Note","value":1}]}})",
       "invalid_component: 未対応componentです"},
      {"create of an existing id",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.create","object":{"id":"object.floor","kind":"group"}}]}})",
       "conflict: Object IDが存在します"},
      {"create of a text",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"object.create","object":"x"}]}})",
       reader + "invalid type: string \"x\", expected struct InputObject"},
      {"initial scene unknown",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"document.set_initial_scene","scene_id":"scene.none"}]}})",
       "invalid_scene: シーンが存在しません"},
      {"model set levels of another kind",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"document.set_model_lod","base_asset_id":"a","levels":{}}]}})",
       reader + "invalid type: map, expected a sequence"},
      {"handout entry without value",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"handout.upsert","handout_id":"h"}]}})",
       "not_authorized: valueはオブジェクトです"},
      {"collection not editable",
       R"({"operation_id":"m","type":"edit.batch","payload":{"operations":[{"type":"collection.upsert","collection":"objects","entity":{}}]}})",
       reader + "unknown variant `objects`, expected one of `scene_presets`, `handouts`, `automations`, `lua_scripts`, "
                "`cutins`, `character_templates`"},
      // Leases.
      {"lease mode unknown", R"({"operation_id":"m","type":"lease.acquire","payload":{"mode":"fly","object_ids":["object.floor"]}})",
       reader + "unknown variant `fly`, expected `edit` or `grab`"},
      {"lease without mode", R"({"operation_id":"m","type":"lease.acquire","payload":{"object_ids":["object.floor"]}})",
       "invalid_command: modeが必要です"},
      {"lease resource in the array form",
       R"({"operation_id":"m","type":"lease.acquire","payload":{"mode":"edit","resource_ids":[["lua_scripts","s"]]}})",
       "invalid_command: 編集対象が不正です"},
      {"lease resource no lease covers",
       R"({"operation_id":"m","type":"lease.acquire","payload":{"mode":"edit","resource_ids":[{"collection":"handouts","id":"h"}]}})",
       "not_authorized: 本文leaseの対象ではありません"},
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
  EXPECT_EQ(shown(post(commands_, stale)), "conflict: 対象が別の操作で変更されています。下書きを読み直してから編集し直してください");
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

// An edit of a draft the session knows nothing of gets the whole check, whose walk of the edited
// document gives the commit's manifest what it names: an asset named by the edit, then no longer
// named once the edit is undone. The entry texts its commit wrote are kept.
TEST_F(DraftCommandRoute, AWholeCheckedEditListsWhatTheEditedDocumentNames) {
  add_wood_model();
  session_.draft_memory.fail();
  ok(edit("w1", kFloorOfWood));
  expect_fresh_files("named");
  EXPECT_EQ(listed_assets(), std::vector<std::string>{"wood"});
  // The texts that commit wrote serve the next one.
  EXPECT_TRUE(session_.draft_memory.texts(draft_, session_.known_files));
  session_.draft_memory.fail();
  ok(command("w2", "edit.undo"));
  expect_fresh_files("no longer named");
  EXPECT_EQ(listed_assets(), std::vector<std::string>{});
}

// The project's references are held against the edited document alike whether the edit's check
// looks at what it wrote or at the whole document: the same refusal, the document rules' before
// the asset kinds', and no file changed; and what passes lists what it names alike.
TEST_F(DraftCommandRoute, AnEditsReferencesAreRefusedAlikeAfterAWholeCheck) {
  add_wood_model();
  add_asset("pic", "image", "assets/pic.png");
  const auto floor = [](std::string_view component, std::string_view value) {
    return std::string(R"([{"type":"object.set_component","target_object_id":"object.floor","component":")") +
           std::string(component) + R"(","value":)" + std::string(value) + "}]";
  };
  const std::string placed = "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。";
  const std::string pbr = "invalid_request: PBRテクスチャには画像素材を選択してください。";
  struct Case {
    std::string name, operations, answer;
  };
  const Case cases[] = {
      {"an image placed as a model", floor("model", R"({"asset_id":"pic"})"), placed},
      {"a model as a texture", floor("material", R"({"preset":"pbr","parameters":{"base_color":"#27334a","base_color_asset_id":"wood"}})"), pbr},
      {"a broken document rule beside a wrong kind",
       R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model","value":{"asset_id":"pic"}},
           {"type":"object.set_component","target_object_id":"object.floor","component":"material",
            "value":{"preset":"pbr","parameters":{"base_color":"#27334a","base_color_asset_id":"pic"}}}])",
       "invalid_document: PBRテクスチャはモデル素材を使用していない基本形状のmeshに設定してください"},
  };
  int next = 0;
  // A refusal leaves the draft unchecked; an edit that passes makes it known again.
  const auto know_or_forget = [&](bool whole) {
    if (whole) return session_.draft_memory.fail();
    const std::string id = "r" + std::to_string(++next);
    ok(edit(id, "[" + rename("object.spawn", id) + "]"));
    ASSERT_TRUE(session_.draft_memory.checked(draft_, session_.known_files));
  };
  for (const Case& c : cases) {
    for (const bool whole : {false, true}) {
      const std::string step = c.name + (whole ? ", checked whole" : "");
      know_or_forget(whole);
      const auto before = folder_snapshot(session_.root);
      EXPECT_EQ(shown(post(commands_, edit("r" + std::to_string(++next), c.operations))), c.answer) << step;
      EXPECT_EQ(folder_snapshot(session_.root), before) << step;
    }
  }
  for (const bool whole : {false, true}) {
    know_or_forget(whole);
    ok(edit("r" + std::to_string(++next),
            floor("material", R"({"preset":"pbr","parameters":{"base_color":"#27334a","base_color_asset_id":"pic"}})")));
    expect_fresh_files(whole ? "passed, checked whole" : "passed");
    EXPECT_EQ(listed_assets(), std::vector<std::string>{"pic"});
    ok(command("r" + std::to_string(++next), "edit.undo"));
    EXPECT_EQ(listed_assets(), std::vector<std::string>{});
  }
}

// A new draft's document went through the whole check in the request that made it (the starter
// passes it in every project): its first edit starts from that check and from what the document
// names, and answers and writes what it does after a whole check of the document.
TEST_F(DraftCommandRoute, ANewDraftsFirstEditStartsFromTheCheckOfItsMaking) {
  add_wood_model();
  ok(edit("n0", kFloorOfWood));
  auto saved = post(world_ + "/versions", Json{{"draft_id", draft_}, {"draft_revision", stored_draft()["draft_revision"]}});
  ASSERT_TRUE(saved) << shown(saved);
  const std::string version = (*saved)["id"];
  struct Case {
    std::string name;
    Json body;
    std::vector<std::string> named;
  };
  const Case cases[] = {{"the starter", Json{{"name", "新規"}}, {}},
                        {"a version naming an asset", Json{{"name", "版から"}, {"version_id", version}}, {"wood"}}};
  for (const Case& c : cases) {
    // Once as made, once with what the session knows of it forgotten.
    std::vector<std::string> answers;
    for (const bool forgotten : {false, true}) {
      const std::string step = c.name + (forgotten ? ", checked whole" : "");
      auto made = post(world_ + "/drafts", c.body);
      ASSERT_TRUE(made) << step << ": " << shown(made);
      const std::string created = (*made)["id"];
      if (forgotten) {
        session_.draft_memory.fail();
      } else {
        EXPECT_TRUE(session_.draft_memory.checked(created, session_.known_files)) << step;
        const std::set<std::string>* named = session_.draft_memory.asset_ids(created, session_.known_files);
        ASSERT_NE(named, nullptr) << step;
        EXPECT_EQ(std::vector<std::string>(named->begin(), named->end()), c.named) << step;
      }
      auto edited = post(world_ + "/drafts/" + created + "/commands", edit("n1", "[" + rename("object.floor", "床") + "]"));
      ASSERT_TRUE(edited) << step << ": " << shown(edited);
      (*edited)["result"].erase("history_id");  // new at random each time
      answers.push_back(support::to_compact_json(*edited));
      expect_fresh_files(step);
      EXPECT_EQ(listed_assets(), c.named) << step;
      // A second edit that breaks a rule is refused alike.
      EXPECT_EQ(shown(post(world_ + "/drafts/" + created + "/commands",
                           edit("n2", R"([{"type":"object.set_component","target_object_id":"object.light",
                                                  "component":"visibility","value":{"audience":{"scope":"nobody"}}}])"))),
                "invalid_document: 不正な公開範囲")
          << step;
      expect_fresh_files(step + ", refused");
    }
    EXPECT_EQ(answers[0], answers[1]) << c.name;
  }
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

// Saved versions are written from the texts the state holds them as: after every request of a
// sequence that saves versions, deletes one, opens the project again, edits, changes the state
// file from outside and adds a pulled version under an id the project holds, the state file is
// what writing the state read back from it afresh gives, and the world file too.
TEST_F(DraftCommandRoute, KeptVersionTextsGiveTheFilesAFreshWriteGives) {
  auto expect_fresh = [&](const std::string& step) { expect_fresh_files(step); };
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
  }
  expect_fresh("pull");
  ok(edit("v-after-pull", "[" + rename("object.spawn", "出") + "]"));
  expect_fresh("after the pull");
  EXPECT_EQ(session_.state.versions[versions[2]]["name"], "取り込み");
}

// When the session reads the state file again, the texts of the active draft are made from what it
// read, so the next commit copies what it leaves alone: after a refused request, another
// session's commit and a hand edit of both files in the program's layout the session holds them,
// and each of the next two edits leaves the files a fresh write gives. A hand edit of world.json
// alone puts its document in the draft's place, and the texts of what was read go.
TEST_F(DraftCommandRoute, AReloadWritesTheDraftThroughTheTextsOfWhatItRead) {
  std::size_t next = 0;
  auto id = [&] { return "r" + std::to_string(++next); };
  // A request that commits nothing: it reads the files again when they changed.
  auto read = [&] { ASSERT_TRUE(local_api_request(session_, "GET", world_ + "/drafts/" + draft_, nullptr, std::nullopt)); };
  auto write_by_hand = [&](const std::string& spawn_name, bool state_file) {
    ProjectState changed = session_.state;
    changed.drafts[draft_]["document"]["objects"]["object.spawn"]["name"] = spawn_name;
    if (state_file) {
      ASSERT_TRUE(write_project_file_bytes(session_.root, ".vornakel/project.json", project_state_text(changed)));
    }
    std::string world;
    support::StringByteSink sink(world);
    ASSERT_TRUE(write_world_file(changed, sink));
    ASSERT_TRUE(write_project_file_bytes(session_.root, "world.json", world));
  };
  struct Road {
    std::string name;
    std::function<void()> take;
    bool texts_held;
  };
  const Road roads[] = {
      {"refused request", [&] { EXPECT_FALSE(post(commands_, edit(id(), "[" + rename("object.none", "x") + "]"))); }, true},
      {"another session's commit",
       [&] {
         ProjectSession other = open_project_session(session_.root).value();
         ASSERT_TRUE(local_api_request(other, "POST", commands_, edit(id(), "[" + rename("object.light", "他の灯") + "]"),
                                       std::nullopt));
         read();
       },
       true},
      {"both files by hand",
       [&] {
         write_by_hand("手で", true);
         read();
       },
       true},
      {"world file by hand",
       [&] {
         write_by_hand("外から", false);
         read();
       },
       false},
  };
  for (const Road& road : roads) {
    road.take();
    EXPECT_EQ(session_.draft_memory.texts(draft_, session_.known_files) != nullptr, road.texts_held) << road.name;
    for (const char* name : {"床", "床面"}) {
      ok(edit(id(), "[" + rename("object.floor", name + road.name) + "]"));
      expect_fresh_files(road.name + ", " + name);
    }
  }
  EXPECT_EQ(session_.state.drafts[draft_]["document"]["objects"]["object.spawn"]["name"], "外から");
  EXPECT_EQ(session_.state.drafts[draft_]["document"]["objects"]["object.light"]["name"], "他の灯");
}

// A saved version is held as the text the state file holds: one whose document needs escapes and
// holds a negative zero gives, once the project is opened again, a draft restored or copied from
// it, an archive of it and a version saved from such a draft the document it was saved from,
// written as it was.
TEST_F(DraftCommandRoute, AVersionHeldAsTextGivesBackTheDocumentItWasSavedFrom) {
  Json document = session_.state.drafts[draft_]["document"];
  document["objects"]["object.floor"]["name"] = "床 \"x\"\n\\ \u0001 é";
  document["objects"]["object.floor"]["transform"]["position"][0] = -0.0;
  ASSERT_TRUE(post(world_ + "/drafts/" + draft_ + "/save",
                   Json{{"operation_id", "s1"}, {"mode", "update"},
                        {"expected_draft_revision", session_.state.drafts[draft_]["draft_revision"]}, {"document", document}}));
  const auto save_version = [&](const std::string& draft) {
    auto saved = post(world_ + "/versions", Json{{"draft_id", draft}, {"draft_revision", session_.state.drafts[draft]["draft_revision"]}});
    EXPECT_TRUE(saved) << shown(saved);
    return saved ? (*saved)["id"].get<std::string>() : std::string();
  };
  const std::string version = save_version(draft_);
  session_ = open_project_session(session_.root).value();
  const auto expect_document = [&](const Json& value, const std::string& step) {
    Json storage;
    const Json* tree = support::json_kept_text_tree(value, storage).value();
    EXPECT_TRUE(support::json_same_text(*tree, document)) << step;
  };
  ASSERT_TRUE(support::json_kept_text(session_.state.versions[version]["document"])) << "held as text after the open";
  expect_document(session_.state.versions[version]["document"], "reopened");
  expect_fresh_files("reopened");
  // Its record answered as text is the text of the record read back whole.
  Json record = session_.state.versions[version];
  record["document"] = version_document_tree(record).value();
  EXPECT_EQ(local_api_request_text(session_, "GET", world_ + "/versions/" + version, nullptr, std::nullopt).value(),
            support::to_compact_json(record));

  const Json restored = post(world_ + "/drafts", Json{{"name", "戻し"}, {"version_id", version}}).value();
  expect_document(session_.state.drafts[restored["id"].get<std::string>()]["document"], "restored");
  expect_fresh_files("restored");
  const Json copied =
      post(world_ + "/draft-copies", Json{{"operation_id", "c1"}, {"name", "写し"}, {"base_version_id", version}}).value();
  expect_document(session_.state.drafts[copied["id"].get<std::string>()]["document"], "copied");
  expect_fresh_files("copied");

  const std::string again = save_version(restored["id"].get<std::string>());
  expect_fresh_files("saved again");
  EXPECT_EQ(support::json_kept_text(session_.state.versions[again]["document"])->text,
            support::json_kept_text(session_.state.versions[version]["document"])->text);

  ASSERT_TRUE(export_world_archive(session_, temp_.path() / "version.zip", {.version_id = version, .draft_id = std::nullopt}));
  const std::string pulled = import_web_version_into_project(session_, temp_.path() / "version.zip", "web-v", "取り込み").value();
  expect_document(session_.state.versions[pulled]["document"], "archived and pulled");
  expect_fresh_files("pulled");
}

// The reads a session answers as text, some from the texts its last commit kept, are the text of
// the answer's value (the record copied, resolved and written whole) through a sequence that
// edits with texts that need escapes, saves versions, has another process commit, edits
// world.json by hand, refuses a request, deletes a version, pulls one under the id of one held
// and deletes and saves again: whole, with the members the MCP tools keep, and with members
// added among them.
TEST_F(DraftCommandRoute, ReadsAnsweredAsTextAreTheTextsOfTheirValues) {
  static constexpr std::string_view reduced[] = {"assets", "document", "draft_revision", "entity_revisions",
                                                 "id", "leases", "name", "world_id"};
  const AddedMember added[] = {{"mode", "overwrite"}, {"source_draft_id", draft_}};
  AnswerMembers with_added(reduced);
  with_added.added = added;
  const auto expect_reads = [&](const std::string& step) {
    std::vector<std::string> paths = {world_ + "/drafts/" + draft_, world_, world_ + "/drafts", world_ + "/versions"};
    for (const auto& [id, version] : session_.state.versions.items()) paths.push_back(world_ + "/versions/" + id);
    for (const std::string& path : paths) {
      SCOPED_TRACE(step + ": " + path);
      const auto text = local_api_request_text(session_, "GET", path, nullptr, std::nullopt);
      const auto value = local_api_request(session_, "GET", path, nullptr, std::nullopt);
      ASSERT_TRUE(text && value);
      EXPECT_EQ(*text, support::to_compact_json(*value));
      for (const AnswerMembers& kept : {AnswerMembers(reduced), with_added}) {
        const auto part = local_api_request_text(session_, "GET", path, nullptr, std::nullopt, kept);
        Json shaped = *value;
        if (shaped.is_object()) {
          for (auto it = shaped.begin(); it != shaped.end();)
            it = std::find(std::begin(reduced), std::end(reduced), it.key()) != std::end(reduced) ? std::next(it) : shaped.erase(it);
          for (const AddedMember& member : kept.added) shaped[std::string(member.key)] = member.value;
        }
        ASSERT_TRUE(part);
        EXPECT_EQ(*part, support::to_compact_json(shaped));
      }
    }
    // The MCP project view, written straight from the state, is the text of its value.
    std::string project_view;
    support::StringByteSink sink(project_view);
    ASSERT_TRUE(write_open_project_world_summary(session_, sink)) << step;
    EXPECT_EQ(project_view, support::to_compact_json(open_project_world_summary(session_))) << step;
  };
  std::size_t next = 0;
  const auto renamed = [&](std::string_view object, std::string_view name) {
    ok(edit("r" + std::to_string(++next), "[" + rename(object, name) + "]"));
  };
  const auto save_version = [&] {
    const Json draft = local_api_request(session_, "GET", world_ + "/drafts/" + draft_, nullptr, std::nullopt).value();
    ASSERT_TRUE(post(world_ + "/versions", Json{{"draft_id", draft_}, {"draft_revision", draft["draft_revision"]}}));
  };
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"first read", [] {}},
      {"repeated read", [] {}},
      {"an edit", [&] { renamed("object.floor", R"(床  \"x\"\n  \\ y )"); }},
      {"a second object", [&] {
         ok(edit("r" + std::to_string(++next),
                 R"([{"type":"object.create","object":{"id":"object.a","kind":"group","name":"a : b","order":0,"parent_id":"object.root"}}])"));
       }},
      {"a version saved", save_version},
      {"drafts made from it", [&] {
         const std::string version = session_.state.versions.begin().key();
         ASSERT_TRUE(post(world_ + "/drafts", Json{{"name", "戻し \"一\""}, {"version_id", version}}));
         ASSERT_TRUE(post(world_ + "/drafts", Json{{"name", "戻し二"}, {"version_id", version}}));
       }},
      {"another version saved", save_version},
      {"another process's commit", [&] {
         ProjectSession other = open_project_session(session_.root).value();
         ASSERT_TRUE(local_api_request(other, "POST", commands_, edit("other", "[" + rename("object.a", "外") + "]"), std::nullopt));
       }},
      {"an edit after it", [&] { renamed("object.spawn", "出 現"); }},
      {"a hand edit of world.json", [&] {
         std::string world = file_text(session_.root / "world.json");
         const std::size_t at = world.find("\"出 現\"");
         ASSERT_NE(at, std::string::npos);
         world.replace(at, std::string("\"出 現\"").size(), "\"出 見\"");
         ASSERT_TRUE(write_project_file_bytes(session_.root, "world.json", world));
       }},
      {"a refused edit", [&] { EXPECT_FALSE(post(commands_, edit("bad", "[" + rename("object.none", "x") + "]"))); }},
      {"a version deleted", [&] {
         ASSERT_TRUE(local_api_request(session_, "DELETE", world_ + "/versions/" + session_.state.versions.begin().key(),
                                       Json{{"operation_id", "del"}}, std::nullopt));
       }},
      {"an edit after the deletion", [&] { renamed("object.floor", "床"); }},
      {"a version pulled under the id of one held", [&] {
         const auto lock = lock_project_folder(session_.root).value();
         ASSERT_TRUE(add_version_to_project(session_, session_.state.versions.begin().key(), "取り込み \"版\"",
                                            domain::build_starter_world_document()));
       }},
      {"a version saved after the pull", save_version},
      {"the other version deleted and saved again", [&] {
         const std::string last = std::prev(session_.state.versions.end()).key();
         ASSERT_TRUE(local_api_request(session_, "DELETE", world_ + "/versions/" + last, Json{{"operation_id", "del-2"}},
                                       std::nullopt));
         save_version();
       }},
  };
  for (const auto& [step, run] : steps) {
    run();
    expect_reads(step);
  }
  // The last steps left texts to answer from.
  EXPECT_TRUE(session_.draft_memory.texts(draft_, session_.known_files));
}

// Every kind of request in one sequence on one project, answered as text as the front end takes
// it: each answer that is a view is the compact text of that view made afresh from the state, and
// after each request the files are what writing the state afresh gives. The saves change entries
// in every way one can change (renamed, added, removed, only a zero's sign) so that no text kept
// from before stands for an entry that changed, and one stores another initial scene than it
// sent; outside edits and a pulled version come between.
// A large draft is copied on a few threads while its references are checked and the answer's
// text of its document is written beside the copy: whatever the session knows of the source,
// the answer and the files are what a fresh write gives, and a copy the check refuses changes
// no file.
TEST_F(DraftCommandRoute, ALargeDraftsCopyAnswersAndWritesWhatAFreshWriteGives) {
  add_wood_model();
  ok(edit("g0", kFloorOfWood));
  Json document = session_.state.drafts[draft_]["document"];
  for (std::size_t i = 0; i < 1200; ++i) {
    const std::string id = "object.g" + std::to_string(1000 + i);
    document["objects"][id] = {{"id", id},         {"name", "g" + std::to_string(i)}, {"kind", "group"},
                               {"parent_id", "object.root"}, {"order", i + 10},       {"scene_id", "scene.start"},
                               {"transform", parse(R"({"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})")}};
  }
  auto saved = post(world_ + "/drafts/" + draft_ + "/save",
                    Json{{"operation_id", "g1"}, {"mode", "update"},
                         {"expected_draft_revision", stored_draft()["draft_revision"]}, {"document", std::move(document)}});
  ASSERT_TRUE(saved) << shown(saved);
  const auto copy = [&](const std::string& operation_id) {
    return local_api_request_text(session_, "POST", world_ + "/draft-copies",
                                  Json{{"operation_id", operation_id}, {"name", "写し"}, {"source_draft_id", draft_}},
                                  std::nullopt);
  };
  const struct {
    std::string name;
    std::function<void()> before;
  } known[] = {{"the source's texts kept", [] {}}, {"nothing known of the source", [&] { session_.draft_memory.fail(); }}};
  for (const auto& c : known) {
    c.before();
    const bool texts_kept = session_.draft_memory.texts(draft_, session_.known_files) != nullptr;
    auto answer = copy("g2" + c.name);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().to_string();
    const std::string id = parse(*answer)["id"];
    EXPECT_EQ(*answer, support::to_compact_json(draft_view(session_.state, id).value())) << c.name;
    EXPECT_EQ(session_.state.drafts[id]["document"], session_.state.drafts[draft_]["document"]) << c.name;
    expect_fresh_files(c.name);
    EXPECT_EQ(listed_assets(), std::vector<std::string>{"wood"}) << c.name;
    auto deleted = local_api_request(session_, "DELETE", world_ + "/drafts/" + id,
                                     Json{{"operation_id", "g3" + c.name},
                                          {"expected_draft_revision", session_.state.drafts[id]["draft_revision"]}},
                                     std::nullopt);
    ASSERT_TRUE(deleted) << c.name << ": " << shown(deleted);
    EXPECT_EQ(texts_kept, c.name == known[0].name);
  }
  // The model's file is made a folder: the copy is refused as the check answers.
  ASSERT_TRUE(std::filesystem::remove(session_.root / "assets/wood.glb"));
  ASSERT_TRUE(std::filesystem::create_directory(session_.root / "assets/wood.glb"));
  const auto files = folder_snapshot(session_.root);
  auto refused = copy("g4");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "unsafe_path: 素材は通常ファイルにしてください。");
  EXPECT_EQ(folder_snapshot(session_.root), files);
}

TEST_F(DraftCommandRoute, EveryRequestAnswersAndWritesWhatAFreshWriteGives) {
  // The body is handed over as the front end hands over the one it read.
  const auto text = [&](std::string_view method, const std::string& path, Json body) {
    auto answer = local_api_request_text(session_, method, path, std::move(body), std::nullopt);
    EXPECT_TRUE(answer) << method << " " << path << ": " << answer.error().to_string();
    return answer.value_or("");
  };
  const auto draft_path = [&](const std::string& id) { return world_ + "/drafts/" + id; };
  const auto revision = [&](const std::string& id) { return session_.state.drafts[id]["draft_revision"]; };
  const auto view = [&](const std::string& id) { return draft_view(session_.state, id).value(); };
  const auto id_of = [](const std::string& answer) { return parse(answer)["id"].get<std::string>(); };
  const auto saved = [&](const std::string& operation_id, const std::function<void(Json&)>& change) {
    Json document = session_.state.drafts[draft_]["document"];
    change(document);
    return Json{{"operation_id", operation_id}, {"mode", "update"}, {"expected_draft_revision", revision(draft_)},
                {"document", std::move(document)}};
  };
  // The pulled version comes as the web service hands it: a world archive of another project.
  ProjectSession other = create_project_session(temp_.path() / "other", "よそ").value();
  ASSERT_TRUE(export_world_archive(other, temp_.path() / "pulled.zip", {}));

  std::string version, copy, created, answer;
  // The world summary is answered before the commit stamps the world's `updated_at`.
  Json stamp;
  const auto summary = [&] {
    Json value = world_summary(session_.state);
    value["updated_at"] = stamp;
    return value;
  };
  struct Step {
    std::string name;
    std::function<void()> run;       // sets `answer` (empty when it is no view)
    std::function<Json()> expected;  // the view made afresh, or null
  };
  const std::vector<Step> steps = {
      {"edit", [&] { answer = text("POST", commands_, edit("a1", "[" + rename("object.floor", "床一") + "]")); }, nullptr},
      {"rename the world",
       [&] {
         stamp = session_.state.world["updated_at"];
         answer = text("PATCH", world_, Json{{"name", "改名"}});
       },
       summary},
      {"rename the draft", [&] { answer = text("PATCH", draft_path(draft_), Json{{"name", "下書き改名"}}); },
       [&] { return view(draft_); }},
      {"save a version",
       [&] {
         answer = text("POST", world_ + "/versions", Json{{"draft_id", draft_}, {"draft_revision", revision(draft_)}, {"name", "v"}});
         version = id_of(answer);
       },
       [&] { return session_.state.versions[version]; }},
      {"edit after the version", [&] { answer = text("POST", commands_, edit("a2", "[" + rename("object.light", "灯") + "]")); },
       nullptr},
      {"delete the version", [&] { answer = text("DELETE", world_ + "/versions/" + version, Json{{"operation_id", "a3"}}); },
       nullptr},
      {"copy the draft",
       [&] {
         answer = text("POST", world_ + "/draft-copies", Json{{"operation_id", "a4"}, {"name", "写し"}, {"source_draft_id", draft_}});
         copy = id_of(answer);
       },
       [&] { return view(copy); }},
      {"edit the copy",
       [&] { answer = text("POST", draft_path(copy) + "/commands", edit("a5", "[" + rename("object.spawn", "出") + "]")); },
       nullptr},
      {"read the world with the copy active",
       [&] {
         stamp = session_.state.world["updated_at"];
         answer = text("GET", world_, nullptr);
       },
       summary},
      {"list the drafts with the copy active", [&] { answer = text("GET", world_ + "/drafts", nullptr); },
       [&] { return record_list(session_.state.drafts); }},
      {"rename the world with the copy active",
       [&] {
         stamp = session_.state.world["updated_at"];
         answer = text("PATCH", world_, Json{{"name", "写しの間"}});
       },
       summary},
      {"delete the copy",
       [&] { answer = text("DELETE", draft_path(copy), Json{{"operation_id", "a6"}, {"expected_draft_revision", revision(copy)}}); },
       nullptr},
      {"create a draft",
       [&] {
         answer = text("POST", world_ + "/drafts", Json{{"name", "新規"}});
         created = id_of(answer);
       },
       [&] { return view(created); }},
      {"delete it",
       [&] {
         answer = text("DELETE", draft_path(created), Json{{"operation_id", "a7"}, {"expected_draft_revision", revision(created)}});
       },
       nullptr},
      {"copy the draft again",
       [&] {
         answer = text("POST", world_ + "/draft-copies", Json{{"operation_id", "a7c"}, {"name", "写し二"}, {"source_draft_id", draft_}});
         copy = id_of(answer);
       },
       [&] { return view(copy); }},
      {"delete that copy unchanged",
       [&] { answer = text("DELETE", draft_path(copy), Json{{"operation_id", "a7d"}, {"expected_draft_revision", revision(copy)}}); },
       nullptr},
      // What is known of the first draft while a new one is active stands again only while
      // nothing changed it.
      {"create a draft, then rename the world",
       [&] {
         created = id_of(text("POST", world_ + "/drafts", Json{{"name", "新規二"}}));
         stamp = session_.state.world["updated_at"];
         answer = text("PATCH", world_, Json{{"name", "改名二"}});
       },
       summary},
      {"delete it after the rename",
       [&] {
         answer = text("DELETE", draft_path(created), Json{{"operation_id", "a7e"}, {"expected_draft_revision", revision(created)}});
       },
       nullptr},
      {"create a draft, then save the first one's document",
       [&] {
         created = id_of(text("POST", world_ + "/drafts", Json{{"name", "新規三"}}));
         answer = text("POST", draft_path(draft_) + "/save", saved("a7f", [](Json& document) {
                         document["objects"]["object.light"]["name"] = "灯二";
                       }));
         EXPECT_EQ(session_.state.active_draft_id, draft_);
       },
       nullptr},
      {"delete the new one, not active, after that save",
       [&] {
         answer = text("DELETE", draft_path(created), Json{{"operation_id", "a7g2"}, {"expected_draft_revision", revision(created)}});
       },
       nullptr},
      {"create a draft, copy the first one twice, delete both copies",
       [&] {
         created = id_of(text("POST", world_ + "/drafts", Json{{"name", "残す"}}));
         const std::string first = id_of(text("POST", world_ + "/draft-copies",
                                               Json{{"operation_id", "a7h"}, {"name", "写し三"}, {"source_draft_id", draft_}}));
         copy = id_of(text("POST", world_ + "/draft-copies",
                           Json{{"operation_id", "a7i"}, {"name", "写し四"}, {"source_draft_id", draft_}}));
         EXPECT_EQ(view(copy)["document"], view(draft_)["document"]);
         for (const std::string& id : {copy, first})
           text("DELETE", draft_path(id), Json{{"operation_id", "a7j" + id}, {"expected_draft_revision", revision(id)}});
       },
       nullptr},
      {"edit the first draft (made active), then delete the other",
       [&] {
         text("POST", commands_, edit("a7k", "[" + rename("object.light", "灯三") + "]"));
         EXPECT_EQ(session_.state.active_draft_id, draft_);
         answer = text("DELETE", draft_path(created), Json{{"operation_id", "a7l"}, {"expected_draft_revision", revision(created)}});
       },
       nullptr},
      {"edit the first draft again", [&] { answer = text("POST", commands_, edit("a8", "[" + rename("object.floor", "床二") + "]")); },
       nullptr},
      {"save the document with entries renamed, added and removed",
       [&] {
         answer = text("POST", draft_path(draft_) + "/save", saved("a9", [](Json& document) {
                         document["objects"]["object.floor"]["name"] = "床三";
                         Json added = document["objects"]["object.spawn"];
                         added["id"] = "object.spawn2";
                         document["objects"]["object.spawn2"] = added;
                         document["objects"].erase("object.light");
                         document["handouts"]["handout.note"] = {{"title", "メモ"}, {"body", "本文"}};
                       }));
       },
       [&] { return view(draft_); }},
      {"rename the world after the save",
       [&] {
         stamp = session_.state.world["updated_at"];
         answer = text("PATCH", world_, Json{{"name", "保存の後"}});
       },
       summary},
      {"save the document with only a zero's sign changed",
       [&] {
         answer = text("POST", draft_path(draft_) + "/save", saved("a10", [](Json& document) {
                         document["objects"]["object.floor"]["transform"]["position"][0] = -0.0;
                       }));
       },
       [&] { return view(draft_); }},
      // The first scene by order is the initial one: the draft stores what it sets, not what came.
      {"save the document with a scene put before the first",
       [&] {
         answer = text("POST", draft_path(draft_) + "/save", saved("a10s", [](Json& document) {
                         Json scene = document["scene_presets"]["scene.start"];
                         scene["id"] = "scene.a";
                         scene.erase("spawn_object_id");
                         document["scene_presets"]["scene.a"] = std::move(scene);
                       }));
         EXPECT_EQ(session_.state.drafts[draft_]["document"]["initial_scene_id"], "scene.a");
       },
       [&] { return view(draft_); }},
      {"save the document as a new draft",
       [&] {
         Json body = saved("a11", [](Json& document) { document["objects"]["object.floor"]["name"] = "床四"; });
         body["mode"] = "new";
         body["name"] = "分岐";
         answer = text("POST", draft_path(draft_) + "/save", body);
         created = id_of(answer);
       },
       [&] { return view(created); }},
      {"world.json edited outside, then the world renamed",
       [&] {
         Json world = parse(file_text(session_.root / "world.json"));
         world["document"]["objects"]["object.floor"]["name"] = "外の床";
         ASSERT_TRUE(write_project_file_bytes(session_.root, "world.json", support::to_pretty_json(world)));
         stamp = session_.state.world["updated_at"];
         answer = text("PATCH", world_, Json{{"name", "外の後"}});
       },
       summary},
      {"the state file edited outside, then the draft renamed",
       [&] {
         Json stored = parse(file_text(session_.root / ".vornakel/project.json"));
         stored["drafts"][created]["document"]["objects"]["object.spawn"]["name"] = "外の出";
         ASSERT_TRUE(write_project_file_bytes(session_.root, ".vornakel/project.json", support::to_pretty_json(stored)));
         answer = text("PATCH", draft_path(created), Json{{"name", "外の後"}});
       },
       [&] { return view(created); }},
      {"a version pulled, then an edit",
       [&] {
         ASSERT_TRUE(import_web_version_into_project(session_, temp_.path() / "pulled.zip", "web-1", "取り込み"));
         answer = text("POST", draft_path(created) + "/commands", edit("a12", "[" + rename("object.floor", "床五") + "]"));
       },
       nullptr},
      {"opened again, then a version saved",
       [&] {
         session_ = open_project_session(session_.root).value();
         answer = text("POST", world_ + "/versions", Json{{"draft_id", created}, {"draft_revision", revision(created)}});
         version = id_of(answer);
       },
       [&] { return session_.state.versions[version]; }},
  };
  for (const Step& step : steps) {
    step.run();
    if (step.expected) {
      EXPECT_EQ(answer, support::to_compact_json(step.expected())) << step.name;
    }
    expect_fresh_files(step.name);
  }
  EXPECT_EQ(session_.state.drafts[created]["document"]["objects"]["object.floor"]["name"], "床五");
  EXPECT_EQ(session_.state.drafts[draft_]["document"]["objects"]["object.floor"]["transform"]["position"][0].dump(), "-0.0");
}

// A project holding asset files besides those its draft names: every kind of request that
// changes the asset table, what the document names or the files behind the state leaves the
// manifest a fresh write gives, listing what the document names and no more.
TEST_F(DraftCommandRoute, RequestsAmongAssetFilesWriteTheManifestAFreshWriteGives) {
  for (int i = 0; i < 3; ++i) {
    const std::string id = "spare" + std::to_string(i), bytes = "spare bytes " + id;
    ASSERT_TRUE(write_project_file_bytes(session_.root, "assets/" + id + ".bin", bytes));
    session_.state.assets[id] = {{"id", id},          {"kind", "gltf_dependency"}, {"status", "ready"},
                                 {"owner", "local-author"}, {"path", "assets/" + id + ".bin"}, {"size", bytes.size()},
                                 {"content_hash", support::sha256_hex(bytes)}, {"created_at", 1},
                                 {"hidden", false},   {"shared", true},            {"upload_size", bytes.size()}};
  }
  {
    const auto lock = lock_project_folder(session_.root);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  }
  const auto request = [&](std::string_view method, const std::string& path, const Json& body,
                           const std::string* bytes = nullptr) {
    std::optional<std::span<const std::uint8_t>> raw;
    if (bytes != nullptr) raw = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto reply = local_api_request(session_, method, path, body, raw);
    EXPECT_TRUE(reply) << method << " " << path << ": " << shown(reply);
    return reply.value_or(Json());
  };
  const std::string model = testing_support::triangle_glb();
  const auto upload = [&](std::string_view name) {
    const std::string id = request("POST", "/api/assets/upload-intents",
                                   Json{{"name", name}, {"kind", "model"}, {"mime_type", "model/gltf-binary"}, {"size", model.size()}})
                               .value("id", "");
    request("PUT", "/api/assets/" + id + "/upload", nullptr, &model);
    request("POST", "/api/assets/" + id + "/complete", Json::object());
    return id;
  };
  const auto set_floor_model = [&](std::string_view operation_id, const std::string& asset_id) {
    ok(edit(operation_id, R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model","value":{"asset_id":")" +
                              asset_id + R"("}}])"));
  };
  const auto rename_floor = [&](std::string_view operation_id, std::string_view name) {
    ok(edit(operation_id, "[" + rename("object.floor", name) + "]"));
  };
  ProjectSession other = create_project_session(temp_.path() / "other", "よそ").value();
  ASSERT_TRUE(export_world_archive(other, temp_.path() / "pulled.zip", {}));
  std::string first, second, unused, unused_path;
  struct Step {
    std::string name;
    std::function<void()> run;
    std::function<std::vector<std::string>()> listed;
  };
  const auto none = [] { return std::vector<std::string>{}; };
  const auto the_first = [&] { return std::vector<std::string>{first}; };
  const auto the_second = [&] { return std::vector<std::string>{second}; };
  const std::vector<Step> steps = {
      {"an edit naming no asset", [&] { rename_floor("m1", "床"); }, none},
      {"uploads", [&] { first = upload("m.glb"), second = upload("n.glb"), unused = upload("u.glb"); }, none},
      {"an edit naming an upload", [&] { set_floor_model("m2", first); }, the_first},
      {"an avatar set wearing another", [&] { request("POST", "/api/avatar-sets", Json{{"name", "s"}, {"avatar_asset_id", second}}); },
       the_first},
      {"an edit naming that one instead", [&] { set_floor_model("m3", second); }, the_second},
      {"the edit undone", [&] { ok(command("m4", "edit.undo")); }, the_first},
      {"and redone", [&] { ok(command("m5", "edit.redo")); }, the_second},
      {"an upload no document names deleted",
       [&] {
         unused_path = session_.state.assets[unused]["path"];
         request("DELETE", "/api/assets/" + unused, nullptr);
       },
       the_second},
      {"a spare asset deleted", [&] { request("DELETE", "/api/assets/spare1", nullptr); }, the_second},
      {"manifest.json edited outside, then an edit",
       [&] {
         Json manifest = parse(file_text(session_.root / "manifest.json"));
         manifest["assets"][0]["license"] = {{"name", "CC0"}};
         ASSERT_TRUE(write_project_file_bytes(session_.root, "manifest.json", support::to_pretty_json(manifest)));
         rename_floor("m6", "外の後");
         const Json* license = support::json_member(session_.state.assets[second], "license");
         EXPECT_TRUE(license != nullptr && support::json_equal(*license, Json{{"name", "CC0"}}));
       },
       the_second},
      {"a spare asset file removed outside, then an edit",
       [&] {
         ASSERT_TRUE(std::filesystem::remove(session_.root / "assets/spare2.bin"));
         rename_floor("m7", "消えた後");
       },
       the_second},
      {"the document saved naming no asset",
       [&] {
         Json document = session_.state.drafts[draft_]["document"];
         document["objects"]["object.floor"]["components"].erase("model");
         request("POST", world_ + "/drafts/" + draft_ + "/save",
                 Json{{"operation_id", "m8"}, {"mode", "update"},
                      {"expected_draft_revision", session_.state.drafts[draft_]["draft_revision"]}, {"document", document}});
       },
       none},
      {"opened again, then an edit naming an asset",
       [&] {
         session_ = open_project_session(session_.root).value();
         set_floor_model("m9", first);
       },
       the_first},
      {"a version pulled, then an edit",
       [&] {
         ASSERT_TRUE(import_web_version_into_project(session_, temp_.path() / "pulled.zip", "web-1", "取り込み"));
         rename_floor("m10", "取り込み後");
       },
       the_first},
  };
  for (const Step& step : steps) {
    step.run();
    expect_fresh_files(step.name);
    EXPECT_EQ(listed_assets(), step.listed()) << step.name;
  }
  // The deleted records' files went with them; the others stay.
  for (const std::string& gone : {unused_path, std::string("assets/spare1.bin")})
    EXPECT_FALSE(std::filesystem::exists(session_.root / gone)) << gone;
  EXPECT_TRUE(std::filesystem::exists(session_.root / "assets/spare0.bin"));
  for (const std::string& id : {first, second})
    EXPECT_TRUE(std::filesystem::exists(session_.root / session_.state.assets[id]["path"].get<std::string>())) << id;
}

}  // namespace
}  // namespace vornakel::local_authoring
