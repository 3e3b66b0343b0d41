// Prefabs through the local API: metadata rules, the change and removal routes, gathering a
// selection into a self-contained document, and the prefab JSON file out of one project and
// into another.
#include <gtest/gtest.h>

#include "asset_file_fixtures.hpp"
#include "local_api_requests.hpp"
#include "local_authoring/library/prefabs.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "project_fixture.hpp"
#include "support/base64.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::shown;

// Sends requests to the local API for a project in a temporary folder and compares each reply as
// text, either its JSON or "code: message". The fixture takes session_ and the request helpers
// from AssetRequests. Tests put prefabs, objects and flags straight into session_.state and call
// store, so that the project on disk agrees before the next request. Refusals are checked by
// comparing project.json, and for imports the assets folder too, with a copy taken before them.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

class Prefabs : public ::testing::Test, protected testing_support::AssetRequests {
 protected:
  void SetUp() override { session_ = create_project_session(temp_.path() / "project", "部品").value(); }
  // Needed after every direct edit of the state. The assertion returns from this function only, so
  // a failed commit is reported but doesn't stop the test.
  void store() { ASSERT_TRUE(commit_project_transaction(session_.root, session_.state)); }
  std::string draft_id() const { return session_.state.active_draft_id; }
  // A reference into the session's state, so writing through it changes the active draft; store
  // then puts it on disk.
  Json& document() { return session_.state.drafts[draft_id()]["document"]; }
  std::string world_id() const { return session_.state.world["id"]; }
  // Names the world and the draft of this session; tests that need a mismatch change the returned
  // body.
  Json selection(Json ids) {
    return Json{{"world_id", world_id()}, {"draft_id", draft_id()}, {"object_ids", std::move(ids)}, {"name", "棚"}};
  }
  // A group with a child and a grandchild under the root, outside every scene; the child shows
  // the given model.
  void add_shelf(const std::string& model_id) {
    // Builds object.root > g > c > d. Selecting c therefore has ancestors to collect above it and
    // a descendant below it.
    Json& objects = document()["objects"];
    const Json transform = objects["object.spawn"]["transform"];
    objects["g"] = Json{{"id", "g"}, {"name", "棚台"}, {"kind", "group"}, {"parent_id", "object.root"}, {"order", 0}, {"transform", transform}};
    objects["c"] = Json{{"id", "c"}, {"name", "棚"}, {"kind", "group"}, {"parent_id", "g"}, {"order", 0}, {"transform", transform}};
    objects["d"] = Json{{"id", "d"}, {"name", "本"}, {"kind", "group"}, {"parent_id", "c"}, {"order", 0}, {"transform", transform}};
    // An empty id leaves c a plain group, so tests that don't deal with assets need no upload. A
    // given id must belong to an asset uploaded before.
    if (!model_id.empty()) {
      objects["c"]["kind"] = "mesh";
      objects["c"]["components"] = Json{{"model", {{"asset_id", model_id}}}};
    }
    store();
  }

  testing_support::TempFolder temp_;
};

TEST_F(Prefabs, MetadataRules) {
  const std::string long_info = "部品の情報が長すぎるか形式が不正です。";
  // The rows sit at the edges: a name of 121 letters and a folder of 257 are refused, while a
  // folder of 256 and a license of 8192 pass. The length given with "a\0b" keeps the zero byte in
  // the string. A null description is refused, but a null thumbnail is allowed. The accepted row
  // also shows the name trimmed, repeated tags kept, the unknown key dropped and missing fields
  // filled with defaults.
  const struct {
    Json source;
    std::string expected;
  } cases[] = {
      {Json::array(), "invalid_request: nameは1〜120文字で指定してください。"},
      {Json{{"name", std::string(121 * 3, 'a').substr(0, 121)}}, "invalid_request: nameは1〜120文字で指定してください。"},
      {Json{{"name", "a"}, {"folder", std::string(257, 'f')}}, "invalid_request: " + long_info},
      {Json{{"name", "a"}, {"description", nullptr}}, "invalid_request: " + long_info},
      {Json{{"name", "a"}, {"source", std::string("a\0b", 3)}}, "invalid_request: " + long_info},
      {Json{{"name", "a"}, {"tags", Json::array({""})}}, "invalid_request: 部品のタグが不正です。"},
      {Json{{"name", "a"}, {"tags", Json(std::vector<std::string>(33, "t"))}}, "invalid_request: 部品のタグが不正です。"},
      {Json{{"name", "a"}, {"thumbnail_asset_id", ""}}, "invalid_request: サムネイルIDが不正です。"},
      {Json{{"name", "a"}, {"shared", "true"}}, "invalid_request: 部品の共有設定が不正です。"},
      {Json{{"name", "  部品  "}, {"folder", std::string(256, 'f')}, {"license", std::string(8192, 'l')},
            {"tags", Json::array({"a", "a"})}, {"thumbnail_asset_id", nullptr}, {"other", 1}},
       R"({"description":"","export_allowed":true,"folder":")" + std::string(256, 'f') + R"(","license":")" +
           std::string(8192, 'l') + R"(","name":"部品","shared":false,"source":"","tags":["a","a"],"thumbnail_asset_id":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(normalize_prefab_metadata(c.source)), c.expected) << c.source.dump();
  // Each of these characters takes three bytes in UTF-8, so 120 of them are 360 bytes and still
  // pass: the limit counts characters, and the 121st is refused.
  std::string kana_120;
  for (int i = 0; i < 120; ++i) kana_120 += "あ";
  EXPECT_TRUE(normalize_prefab_metadata(Json{{"name", kana_120}}));
  EXPECT_FALSE(normalize_prefab_metadata(Json{{"name", kana_120 + "あ"}}));
}

TEST_F(Prefabs, ChangesKeepTheRevisionRuleAndTheDocument) {
  // p has a revision and q has none, which separates the two ways the revision check can go.
  session_.state.prefabs["p"] = parse(R"({"id":"p","name":"a","revision":0,"document":{"x":1},"owner":"local-author"})");
  session_.state.prefabs["q"] = parse(R"({"id":"q","name":"b","document":{}})");
  store();
  const std::string conflict = "conflict: 部品が変更されました。読み直してください。";
  EXPECT_EQ(shown(request("PATCH", "/api/prefabs/p", Json{{"name", "x"}})), conflict);
  // The revision is compared before the body's shape, so an array, which can't carry
  // expected_revision, is a conflict here.
  EXPECT_EQ(shown(request("PATCH", "/api/prefabs/p", Json::array())), conflict);
  // q has no stored revision and so the missing one is no conflict; the shape check is reached and
  // refuses the array.
  EXPECT_EQ(shown(request("PATCH", "/api/prefabs/q", Json::array())), "invalid_request: 部品の変更内容が不正です。");
  // The revision matches, so this refusal is about the document key alone.
  EXPECT_EQ(shown(request("PATCH", "/api/prefabs/p", Json{{"expected_revision", 0}, {"document", Json::object()}})),
            "invalid_request: 変更できない部品項目です。");
  const Json changed = ok("PATCH", "/api/prefabs/p", Json{{"expected_revision", 0}, {"name", " 新 "}});
  // The revision goes from 0 to 1, owner and document stay, and the fields p never had appear with
  // their defaults.
  EXPECT_EQ(shown(changed),
            R"({"can_copy":true,"can_use":true,"description":"","document":{"x":1},"export_allowed":true,"folder":"","id":"p","license":"","name":"新","owner":"local-author","revision":1,"shared":false,"source":"","tags":[],"thumbnail_asset_id":null})");
  // can_use and can_copy are added to the reply and must not end up in the stored prefab.
  EXPECT_FALSE(session_.state.prefabs["p"].contains("can_use"));
  // The same body as a client with an old copy would send: 0 was right before the last change, but
  // the stored revision is now 1.
  EXPECT_EQ(shown(request("PATCH", "/api/prefabs/p", Json{{"expected_revision", 0}, {"name", "x"}})), conflict);
  // A missing revision counts as 0, so the first change gives 1.
  EXPECT_EQ(ok("PATCH", "/api/prefabs/q", Json{{"name", "c"}})["revision"], 1);
  EXPECT_EQ(ok("GET", "/api/prefabs").size(), 2u);
  // Removal asks for no expected revision.
  EXPECT_EQ(shown(request("DELETE", "/api/prefabs/p")), R"({"ok":true})");
  EXPECT_EQ(shown(request("GET", "/api/prefabs/p")), "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(request("POST", "/api/prefabs/q").error().code, "unsupported_local_operation");
}

TEST_F(Prefabs, SelectionGathersParentsAsReferenceGroups) {
  add_shelf("");
  // Only c is named; g and object.root come along as its ancestors and d as its descendant, which
  // makes the four objects counted below.
  const Json prefab = ok("POST", "/api/prefabs", selection(Json::array({"c"})));
  const Json& objects = prefab["document"]["objects"];
  // The root keeps its id but gets a neutral transform and the prefab's generic name, and has no
  // parent.
  EXPECT_EQ(shown(objects["object.root"]),
            R"({"id":"object.root","kind":"group","name":"部品","order":0,"parent_id":null,"transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
  // g was called 棚台 in the project. As a mere ancestor it loses that name, while its id and its
  // place under the root stay.
  EXPECT_EQ(objects["g"]["name"], "部品の基準");
  EXPECT_EQ(objects["g"]["parent_id"], "object.root");
  EXPECT_EQ(objects["c"]["parent_id"], "g");
  EXPECT_TRUE(objects.contains("d"));
  EXPECT_EQ(objects.size(), 4u);
  // The shelf belongs to no scene, so no scene is taken and there is no initial one to name.
  EXPECT_TRUE(prefab["document"]["scene_presets"].empty());
  EXPECT_FALSE(prefab["document"].contains("initial_scene_id"));
  EXPECT_EQ(prefab["revision"], 0);

  // The whole world comes along when the root is selected.
  const Json world = ok("POST", "/api/prefabs", selection(Json::array({"object.root"})));
  EXPECT_EQ(world["document"]["objects"].size(), document()["objects"].size());
  EXPECT_EQ(world["document"]["initial_scene_id"], "scene.start");
  // Each gathering makes a prefab of its own id.
  EXPECT_NE(world["id"], prefab["id"]);

  // An empty list and an id that isn't a string are refused before anything is gathered.
  // object.floor exists but depends on object.spawn, and the message names the object that has to
  // be selected too.
  const struct {
    Json ids;
    std::string expected;
  } refused[] = {
      {Json::array(), "invalid_request: 部品に含める物体を選択してください。"},
      {Json::array({"c", 5}), "invalid_request: 選択した物体がありません。"},
      {Json::array({"object.floor"}),
       "external_dependency: 部品外の物体 object.spawn に依存しています。依存先も選択してください。"},
  };
  // Taken after the two successful requests, so it already holds their prefabs and any later
  // difference comes from a refusal.
  const std::string before = testing_support::file_text(session_.root / ".vornakel/project.json");
  for (const auto& c : refused) EXPECT_EQ(shown(request("POST", "/api/prefabs", selection(c.ids))), c.expected);
  Json wrong_world = selection(Json::array({"c"}));
  wrong_world["world_id"] = "other";
  EXPECT_EQ(shown(request("POST", "/api/prefabs", wrong_world)), "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(testing_support::file_text(session_.root / ".vornakel/project.json"), before);
}

TEST_F(Prefabs, SelectionTakesItsGimmicksAndRefusesScriptsNamingOutsideObjects) {
  add_shelf("");
  Json& automations = document()["automations"];
  // a1 is tied to the selection by its trigger object c. It emits custom.open, so a2, which names
  // no object, has to follow for the event to be answered.
  automations["a1"] = parse(R"({"id":"a1","name":"開く","trigger":{"type":"interaction.used","object_id":"c"},
      "capabilities":{"actions":["event.emit"],"objects":["c"]},
      "actions":[{"type":"event.emit","event":{"type":"custom.open"}}]})");
  automations["a2"] = parse(R"({"id":"a2","name":"受ける","trigger":{"type":"custom.open"},
      "capabilities":{"actions":[]},"actions":[]})");
  // Nothing selected emits custom.other, so this one stays behind.
  automations["a3"] = parse(R"({"id":"a3","name":"他","trigger":{"type":"custom.other"},
      "capabilities":{"actions":[]},"actions":[]})");
  store();
  const Json prefab = ok("POST", "/api/prefabs", selection(Json::array({"c"})));
  const Json& taken = prefab["document"]["automations"];
  EXPECT_TRUE(taken.contains("a1") && taken.contains("a2"));
  EXPECT_FALSE(taken.contains("a3"));

  // The script names object.floor only as a string in its source, so the dependency can't be seen
  // in the document's structure; the source text itself has to be searched.
  document()["lua_scripts"]["l1"] = parse(R"({"id":"l1","name":"扉","source":"local floor = 'object.floor'"})");
  // Links the script to an automation that the selection takes, which brings the script in as
  // well.
  document()["automations"]["a1"]["script_id"] = "l1";
  document()["feature_declarations"].push_back("lua.execute");
  store();
  EXPECT_EQ(shown(request("POST", "/api/prefabs", selection(Json::array({"c"})))),
            "external_dependency: Luaが部品外の物体 object.floor を参照しています。");
}

TEST_F(Prefabs, ExportedFileImportsAsTheSameDocument) {
  // Uploaded first, because add_shelf needs the asset's id.
  const std::string model = uploaded("shelf.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  add_shelf(model);
  const Json prefab = ok("POST", "/api/prefabs", selection(Json::array({"c"})));
  const Json request_body{{"kind", "prefab"}, {"format", "json"}, {"resource_id", prefab["id"]}};
  const Json job = ok("POST", "/api/exports", request_body);
  EXPECT_EQ(job["kind"], "export");
  const Json file = job["result"];
  ASSERT_EQ(file["assets"].size(), 1u);
  // The file carries the asset's bytes themselves, so it can be imported where the original asset
  // is unknown.
  EXPECT_EQ(support::base64_decode_strict(file["assets"][0]["data_base64"].get<std::string>()), testing_support::triangle_glb());
  EXPECT_FALSE(file["assets"][0].contains("path"));
  // The kept job names the assets but does not carry their bytes.
  const Json kept = ok("GET", "/api/jobs/" + job["id"].get<std::string>());
  EXPECT_FALSE(kept["result"]["assets"][0].contains("data_base64"));
  EXPECT_EQ(kept["result"]["assets"][0]["id"], model);

  // Into a second project: new asset ids, the same document once they are mapped back.
  testing_support::AssetRequests other{create_project_session(temp_.path() / "other", "別").value()};
  const Json imported = other.ok("POST", "/api/imports", Json{{"data", file}});
  const Json view = imported["result"]["prefab"];
  EXPECT_EQ(view["shared"], false);
  EXPECT_FALSE(view.contains("created_at"));
  ASSERT_EQ(other.session_.state.assets.size(), 1u);
  // The size was asserted to be 1, so the first key is the imported asset's.
  const std::string new_id = other.session_.state.assets.begin().key();
  EXPECT_NE(new_id, model);
  EXPECT_EQ(other.stored_file(new_id), testing_support::triangle_glb());
  std::string text = view["document"].dump();
  // Puts the old id back wherever the new one stands, so that the ids can't make the documents
  // differ. The search starts over each time and ends only because the inserted id doesn't contain
  // the new one.
  for (std::size_t at; (at = text.find(new_id)) != std::string::npos;) text.replace(at, new_id.size(), model);
  EXPECT_TRUE(support::json_equal(parse(text), prefab["document"]));

  // Mapped onto an asset the project holds, nothing is imported.
  const Json again = ok("POST", "/api/imports", Json{{"data", file}, {"asset_mapping", {{model, model}}}});
  EXPECT_TRUE(support::json_equal(again["result"]["prefab"]["document"], prefab["document"]));
  EXPECT_EQ(session_.state.assets.size(), 1u);
}

TEST_F(Prefabs, RefusedFilesAndExportsChangeNothing) {
  const std::string model = uploaded("shelf.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  add_shelf(model);
  const Json prefab = ok("POST", "/api/prefabs", selection(Json::array({"c"})));
  const Json export_body{{"kind", "prefab"}, {"format", "json"}, {"resource_id", prefab["id"]}};
  const Json file = ok("POST", "/api/exports", export_body)["result"];
  // Changes one thing in a copy of the exported file, so that each refusal has a single cause. The
  // result is sent as the body itself, without the data wrapper.
  const auto with_entry = [&](const std::function<void(Json&)>& change) {
    Json changed = file;
    change(changed["assets"][0]);
    return changed;
  };
  const std::string data = file["assets"][0]["data_base64"];
  std::string unpadded = data;
  while (unpadded.ends_with("=")) unpadded.pop_back();
  // If the length were a multiple of three there would be no padding to remove, and the row with
  // unpadded data would test a valid file.
  ASSERT_NE(unpadded, data) << "the fixture's length must need padding";
  // An empty expected text means that the loop checks only that the request fails. That row is the
  // mime_type one, and its code is checked afterwards through cases[5], so a row added above it
  // shifts that index. The rows for export_allowed and for allowRedistribution in the metadata end
  // in the same refusal: either mark is enough.
  const struct {
    Json body;
    std::string expected;
  } cases[] = {
      {Json{{"kind", "prefab"}, {"schema_version", "2.0.0"}}, "invalid_request: 部品JSONの形式が不正です。"},
      {with_entry([](Json& e) { e.erase("id"); }), "invalid_request: 素材IDがありません。"},
      {with_entry([](Json& e) { e["included"] = false; }), "missing_asset: 同梱されていない素材の対応付けが必要です。"},
      {with_entry([&](Json& e) { e["data_base64"] = unpadded; }), "invalid_request: 素材データが不正です。"},
      {with_entry([](Json& e) { e.erase("data_base64"); }), "invalid_request: 素材データがありません。"},
      {with_entry([](Json& e) { e["mime_type"] = "image/png"; }), ""},
      {with_entry([](Json& e) { e["export_allowed"] = false; }), "export_forbidden: 再配布不可の素材は取り込めません。"},
      {with_entry([](Json& e) { e["source"] = std::string(2001, 's'); }), "invalid_request: 素材の出典が不正です。"},
      {with_entry([](Json& e) { e["license"] = std::string(2001, 'l'); }), "invalid_request: 素材のライセンス表示が不正です。"},
      {with_entry([](Json& e) { e["metadata"]["license"] = Json{{"allowRedistribution", false}}; }),
       "export_forbidden: 再配布不可の素材は取り込めません。"},
      {Json{{"data", file}, {"asset_mapping", {{model, "gone"}}}}, "not_found: 指定したローカルデータがありません。"},
  };
  const std::string before = testing_support::file_text(session_.root / ".vornakel/project.json");
  // The state file alone wouldn't show asset bytes that were written before a later check failed.
  const auto files_before = testing_support::folder_snapshot(session_.root / "assets");
  for (const auto& c : cases) {
    auto reply = request("POST", "/api/imports", c.body);
    // Cut to 200 characters, because the body holds the whole asset in base64.
    ASSERT_FALSE(reply) << c.body.dump().substr(0, 200);
    if (!c.expected.empty()) {
      EXPECT_EQ(reply.error().to_string(), c.expected);
    }
  }
  EXPECT_EQ(testing_support::file_text(session_.root / ".vornakel/project.json"), before);
  EXPECT_EQ(testing_support::folder_snapshot(session_.root / "assets"), files_before);

  // The entry's declared type must agree with its kind, as for an upload.
  EXPECT_EQ(request("POST", "/api/imports", cases[5].body).error().code, "invalid_request");

  session_.state.prefabs[prefab["id"].get<std::string>()]["export_allowed"] = false;
  store();
  EXPECT_EQ(shown(request("POST", "/api/exports", export_body)), "export_forbidden: この部品は再配布できません。");
  // Each flag is put back before the next is set, so that every export below is refused for one
  // reason.
  session_.state.prefabs[prefab["id"].get<std::string>()]["export_allowed"] = true;
  // A revoked asset is reported like one that doesn't exist.
  session_.state.assets[model]["revoked"] = true;
  store();
  EXPECT_EQ(shown(request("POST", "/api/exports", export_body)), "not_found: 指定したローカルデータがありません。");
  session_.state.assets[model]["revoked"] = false;
  // The prefab itself may be exported again, but one asset that forbids redistribution is enough
  // to refuse the whole file.
  session_.state.assets[model]["metadata"]["license"] = Json{{"allowRedistribution", false}};
  store();
  EXPECT_EQ(shown(request("POST", "/api/exports", export_body)), "export_forbidden: 再配布不可の素材が含まれています。");
  // The format is refused even though no resource_id is given, so it is checked before the prefab
  // is looked up.
  EXPECT_EQ(shown(request("POST", "/api/exports", Json{{"kind", "prefab"}, {"format", "zip"}})),
            "invalid_request: 部品JSONの書き出しを選択してください。");
}

}  // namespace
}  // namespace vornakel::local_authoring
