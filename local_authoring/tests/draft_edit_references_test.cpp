// What a draft edit writes meets the project's asset rules at the edit, with the answer a save of
// the draft would give: models, distance-based models, material textures, panoramas, scene
// overrides and gimmick materials of the wrong kind, and assets the project can no longer provide
// (also when an undo brings them back); a draft changed by hand is checked whole. A refused edit
// leaves the draft and its files as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_file_fixtures.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_api_requests.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::folder_snapshot;
using testing_support::shown;
using testing_support::TempFolder;

constexpr const char* kPlacedModel = "invalid_request: 配置モデルには検証済みのGLB/glTFまたはVRM 1.0素材を選択してください。";
constexpr const char* kLodModel = "invalid_request: 距離別モデルには検証済みのGLB/glTFモデル素材を選択してください。";
constexpr const char* kPbrTexture = "invalid_request: PBRテクスチャには画像素材を選択してください。";

// `{img}`, `{glb}`, `{far}` (a second model), `{aud}` and `{fx}` in the text become the ids of the uploaded assets.
std::string with_ids(std::string text, const std::vector<std::pair<std::string, std::string>>& ids) {
  for (const auto& [mark, id] : ids)
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + id.size()))
      text.replace(at, mark.size(), id);
  return text;
}

class DraftEditReferences : public ::testing::Test, protected testing_support::AssetRequests {
 protected:
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "参照").value();
    draft_ = session_.state.active_draft_id;
    draft_path_ = "/api/worlds/" + open_project_world_id(session_).value() + "/drafts/" + draft_;
    ids_ = {{"{img}", uploaded("p.png", "image", "image/png", testing_support::png_file())},
            {"{glb}", uploaded("m.glb", "model", "model/gltf-binary", testing_support::triangle_glb())},
            {"{far}", uploaded("far.glb", "model", "model/gltf-binary", testing_support::triangle_glb())},
            {"{aud}", uploaded("s.ogg", "audio", "audio/ogg", testing_support::ogg_file())},
            {"{fx}", uploaded("fx", "effect", "application/vnd.vornakel.effect+zip", testing_support::effect_package_file())}};
  }
  Result<Json, CodeMessageError> edit(const std::string& operation_id, const std::string& operations,
                                      const std::string* draft_id = nullptr) {
    const Json body{{"operation_id", operation_id},
                    {"type", "edit.batch"},
                    {"payload", Json{{"operations", support::parse_json_text(with_ids(operations, ids_)).value()}}}};
    const std::string path = draft_id != nullptr ? world_path() + "/drafts/" + *draft_id : draft_path_;
    return request("POST", path + "/commands", body);
  }
  std::string world_path() { return "/api/worlds/" + open_project_world_id(session_).value(); }
  Json draft(const std::string* id = nullptr) const { return session_.state.drafts[id != nullptr ? *id : draft_]; }

  TempFolder temp_;
  std::string draft_;
  std::string draft_path_;
  std::vector<std::pair<std::string, std::string>> ids_;
};

std::string set_model(const std::string& object, const std::string& asset) {
  return R"({"type":"object.set_component","target_object_id":")" + object +
         R"(","component":"model","value":{"asset_id":")" + asset + R"("}})";
}

std::string mesh_with_material(const std::string& id, const std::string& geometry, const std::string& material) {
  return R"({"type":"object.create","object":{"id":")" + id + R"(","kind":"mesh","name":"板","parent_id":"object.root","order":5,)"
         R"("components":{"geometry":)" + geometry + R"(,"material":)" + material + "}}}";
}

std::string scene(const std::string& extra) {
  return R"({"type":"scene.upsert","scene_id":"scene.hall","value":{"id":"scene.hall","title":"大広間","audience":{"scope":"all"},"order":1,)" +
         extra + "}}";
}

std::string set_material_gimmick(const std::string& material, const std::string& target = "object.floor") {
  return R"({"type":"automation.upsert","automation_id":"automation.paint","value":{"name":"塗る","scene_id":"scene.start","trigger":{"type":"manual.triggered"},)"
         R"("capabilities":{"actions":["object.set_material"],"objects":[")" + target + R"("]},)"
         R"("actions":[{"type":"object.set_material","target_object_id":")" + target + R"(","material":)" + material + "}]}}";
}

TEST_F(DraftEditReferences, WrongKindsAreRefusedAtTheEditAsTheSaveWouldRefuseThem) {
  const std::string box = R"({"primitive":"box","size":[1,1,1]})";
  const std::string plane = R"({"primitive":"plane","size":[2,2,1]})";
  // The starting scene with an override of its floor that places a picture as its model.
  Json start = draft()["document"]["scene_presets"]["scene.start"];
  start["object_overrides"]["object.floor"] = Json{{"components", Json{{"model", Json{{"asset_id", "{img}"}}}}}};
  const std::string override_floor =
      R"({"type":"scene.upsert","scene_id":"scene.start","value":)" + support::to_compact_json(start) + "}";
  struct Case {
    std::string name, operations, answer;
  };
  const std::vector<Case> cases = {
      {"placed model: picture", "[" + set_model("object.floor", "{img}") + "]", kPlacedModel},
      {"placed model: sound, on a new object",
       R"([{"type":"object.create","object":{"id":"object.chair","kind":"group","name":"椅子","parent_id":"object.root","order":5,)"
       R"("components":{"model":{"asset_id":"{aud}"}}}}])",
       kPlacedModel},
      {"placed model: effect, after a good write in the same batch",
       "[" + set_model("object.floor", "{glb}") + "," + set_model("object.light", "{fx}") + "]", kPlacedModel},
      {"distance-based model: picture as the base",
       R"([{"type":"document.set_model_lod","base_asset_id":"{img}","levels":[{"asset_id":"{glb}","switch_below_screen_height":0.2}]}])",
       kLodModel},
      {"distance-based model: sound as a level",
       R"([{"type":"document.set_model_lod","base_asset_id":"{glb}","levels":[{"asset_id":"{aud}","switch_below_screen_height":0.2}]}])",
       kLodModel},
      {"PBR texture: model", "[" + mesh_with_material("object.board", box, R"({"preset":"pbr","parameters":{"base_color_asset_id":"{glb}"}})") + "]",
       kPbrTexture},
      {"PBR texture: sound as a normal map",
       "[" + mesh_with_material("object.board", box, R"({"preset":"pbr","parameters":{"normal_asset_id":"{aud}"}})") + "]", kPbrTexture},
      {"interior mapping texture: sound",
       "[" + mesh_with_material("object.board", plane,
                                R"({"preset":"interior_mapping","parameters":{"layout":"back_wall","depth_m":1,"texture_asset_id":"{aud}"}})") +
           "]",
       "invalid_request: 奥行き背景には画像素材を選択してください。"},
      {"panorama: sound", "[" + scene(R"("object_overrides":{},"environment":{"panorama_asset_id":"{aud}"})") + "]",
       "invalid_request: パノラマ背景には画像素材を選択してください"},
      {"scene override: picture as the model", "[" + override_floor + "]", kPlacedModel},
      {"gimmick material: model as a texture", "[" + set_material_gimmick(R"({"preset":"pbr","parameters":{"roughness_asset_id":"{glb}"}})") + "]",
       kPbrTexture},
      {"handout picture: an asset the project lacks",
       R"~([{"type":"handout.upsert","handout_id":"handout.map","value":{"title":"地図","body":"![図](asset://asset_gone)","audience":{"scope":"gm"}}}])~",
       "asset_unavailable: 素材「asset_gone」がプロジェクトにありません。"},
      {"distance-based model: an asset the project lacks",
       R"([{"type":"document.set_model_lod","base_asset_id":"asset_none","levels":[]}])",
       "asset_unavailable: 素材「asset_none」がプロジェクトにありません。"},
  };
  // Each case on the draft a good edit has just checked (the edit's check then looks at what it
  // wrote), and on a second draft no edit has checked yet (the edit's check is a whole one).
  const std::string second = ok("POST", world_path() + "/drafts", Json{{"name", "二つ目"}})["id"].get<std::string>();
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++next;
    ASSERT_TRUE(edit("rename" + std::to_string(next),
                     R"([{"type":"object.rename","target_object_id":"object.spawn","name":"入口)" + std::to_string(next) + R"("}])"));
    const auto files = folder_snapshot(session_.root);
    const Json first_before = draft(), second_before = draft(&second);
    EXPECT_EQ(shown(edit("bad" + std::to_string(next), c.operations)), c.answer);
    EXPECT_EQ(shown(edit("bad" + std::to_string(next), c.operations, &second)), c.answer);
    EXPECT_EQ(folder_snapshot(session_.root), files);
    EXPECT_TRUE(support::json_equal(draft(), first_before));
    EXPECT_TRUE(support::json_equal(draft(&second), second_before));
  }
  const Json before = draft();
  // The same references of the right kinds are taken, in one batch.
  const auto good = edit("good", "[" + set_model("object.floor", "{glb}") + "," +
                                      R"({"type":"document.set_model_lod","base_asset_id":"{glb}","levels":[{"asset_id":"{far}","switch_below_screen_height":0.2}]},)" +
                                      mesh_with_material("object.board", box, R"({"preset":"pbr","parameters":{"base_color_asset_id":"{img}"}})") +
                                      "," + scene(R"("object_overrides":{},"environment":{"panorama_asset_id":"{img}"})") + "," +
                                      set_material_gimmick(R"({"preset":"pbr","parameters":{"roughness_asset_id":"{img}"}})", "object.board") + "]");
  ASSERT_TRUE(good) << shown(good);
  const Json& taken = *good;
  EXPECT_EQ(taken["draft_revision"], before["draft_revision"].get<std::uint64_t>() + 1);
  // What the edits wrote now stands in a document that a save and a version take as it is.
  ASSERT_EQ(shown(request("POST", world_path() + "/versions",
                          Json{{"draft_id", draft_}, {"draft_revision", taken["draft_revision"]}, {"name", "v1"}}))
                .substr(0, 1),
            "{");
}

// An undo writes too: the model it would bring back was revoked meanwhile.
TEST_F(DraftEditReferences, AnUndoCannotBringBackARevokedAsset) {
  const std::string other = uploaded("n.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  ASSERT_TRUE(edit("e1", "[" + set_model("object.floor", other) + "]"));
  ASSERT_TRUE(edit("e2", "[" + set_model("object.floor", "{glb}") + "]"));
  ok("PATCH", "/api/assets/" + other, Json{{"revoked", true}});
  const auto files = folder_snapshot(session_.root);
  const Json before = draft();
  const Json undo{{"operation_id", "u1"}, {"type", "edit.undo"}, {"payload", Json::object()}};
  EXPECT_EQ(shown(request("POST", draft_path_ + "/commands", undo)),
            "asset_unavailable: 素材「" + other + "」がプロジェクトにありません。");
  EXPECT_EQ(folder_snapshot(session_.root), files);
  EXPECT_TRUE(support::json_equal(draft(), before));
  // Once usable again, the same undo goes through.
  ok("PATCH", "/api/assets/" + other, Json{{"revoked", false}});
  EXPECT_EQ(ok("POST", draft_path_ + "/commands", undo)["draft_revision"], before["draft_revision"].get<std::uint64_t>() + 1);
  EXPECT_EQ(draft()["document"]["objects"]["object.floor"]["components"]["model"]["asset_id"], other);
}

// A draft changed by hand is checked whole at its next edit, as the document rules check it: a
// picture placed as a model where the edit does not write is refused until an edit mends it.
TEST_F(DraftEditReferences, AHandEditedDraftIsCheckedWhole) {
  ok("POST", world_path() + "/drafts", Json{{"name", "二つ目"}});
  ASSERT_NE(session_.state.active_draft_id, draft_);
  Json stored = support::parse_json_text(testing_support::file_text(session_.root / ".vornakel/project.json")).value();
  stored["drafts"][draft_]["document"]["objects"]["object.light"]["components"]["model"] = Json{{"asset_id", ids_[0].second}};
  ASSERT_TRUE(write_project_file_bytes(session_.root, ".vornakel/project.json", support::to_pretty_json(stored)));
  const std::string rename = R"([{"type":"object.rename","target_object_id":"object.floor","name":"床"}])";
  EXPECT_EQ(shown(edit("e1", rename)), kPlacedModel);
  EXPECT_TRUE(edit("e2", "[" + set_model("object.light", "{glb}") + "]"));
  EXPECT_TRUE(edit("e3", rename));
}

}  // namespace
}  // namespace vornakel::local_authoring
