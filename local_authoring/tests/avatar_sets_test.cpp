// Avatar sets through the local API: normalisation against the project's assets, the revision
// rule of changes, folder bookkeeping, the in-use refusal of deletion, and the session views
// that documents and preview sessions receive.
#include <gtest/gtest.h>

#include "local_api_requests.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/library/avatar_sets.hpp"
#include "validation/references/avatar_set_references.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "project_fixture.hpp"

namespace vornakel::local_authoring {
namespace {

using testing_support::shown;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Fixture for a project in a temporary folder. The session and the request helpers come from the
// AssetRequests base; the tests change the session's state directly and then call store() when the
// change has to be committed.
class AvatarSets : public ::testing::Test, protected testing_support::AssetRequests {
 protected:
  void SetUp() override {
    session_ = create_project_session(temp_.path() / "project", "アバター").value();
    Json& assets = session_.state.assets;
    // The clip indexes 0 and 2 leave a gap. A clip is looked up by its listed index and not by its
    // position, so clip_index 1 is refused although the model has two clips, and clip_index 2 is
    // accepted.
    assets["glb"] = parse(R"({"id":"glb","kind":"model","status":"ready","path":"assets/glb.bin",
                              "metadata":{"animation_clips":[{"index":0},{"index":2}]}})");
    assets["vrm"] = parse(R"({"id":"vrm","kind":"avatar_model","status":"ready","path":"assets/vrm.bin",
                              "metadata":{"vrm_version":"1.0"}})");
    // walk has a content hash and a duration, and idle below has neither, which shows up as nulls
    // in the session view.
    assets["walk"] = parse(R"({"id":"walk","kind":"avatar_motion","status":"ready","path":"assets/walk.bin",
                               "content_hash":"h1","metadata":{"duration_ms":1200}})");
    assets["idle"] = parse(R"({"id":"idle","kind":"avatar_motion","status":"ready","path":"assets/idle.bin",
                               "metadata":{}})");
    // An image serves as the wrong kind both for a model and for a motion.
    assets["pic"] = parse(R"({"id":"pic","kind":"image","status":"ready","path":"assets/pic.bin"})");
    store();
  }
  // A failed ASSERT leaves this helper and marks the test as failed, but the calling test goes on.
  void store() { ASSERT_TRUE(commit_project_transaction(session_.root, session_.state)); }
  // The name has spaces around it and the folder has three levels, so creating the set also shows
  // the trimming and the recording of parent folders. The motions are passed as JSON text and
  // default to one walk motion.
  Json vrm_set(std::string_view motions = R"({"walk":{"source":"asset","asset_id":"walk"}})") {
    return parse(R"({"name":" 歩く人 ","avatar_asset_id":"vrm","folder":"人/歩く/速い","motions":)" +
                 std::string(motions) + "}");
  }

  testing_support::TempFolder temp_;
};

TEST_F(AvatarSets, NormalisationRefusesWhatTheModelCannotPlay) {
  const std::string unsuited = "invalid_request: VRMにはVRMA、GLB・glTFにはモデル内のモーションを割り当ててください。";
  // The last two bodies pass and show the defaults: height 1.7, rotation 0.0 and an empty folder.
  // A null for the known motion run is dropped, whereas a null for swim, which is no known motion,
  // is refused, as is null for motions as a whole. A null eye_height is left out. The numbers sit
  // at the edges: a rotation of a full turn and a speed of 0.1 pass, a speed just above 3 and a
  // height of 0.49 do not.
  const struct {
    const char* body;
    std::string expected;
  } cases[] = {
      {R"([])", "invalid_request: nameは1〜100文字で指定してください。"},
      {R"({"name":"a\tb","avatar_asset_id":"vrm"})", "invalid_request: nameは1〜100文字で指定してください。"},
      {R"({"name":"a"})", "invalid_request: アバターのモデルを選択してください。"},
      {R"({"name":"a","avatar_asset_id":"pic"})", "invalid_request: アバターには検証済みのモデルを選択してください。"},
      {R"({"name":"a","avatar_asset_id":"vrm","folder":3})", "invalid_request: フォルダの指定が不正です。"},
      {R"({"name":"a","avatar_asset_id":"vrm","motions":null})", "invalid_request: モーション割当の形式が不正です。"},
      {R"({"name":"a","avatar_asset_id":"vrm","motions":{"swim":null}})", "invalid_request: 対応していない動作の割当です。"},
      {R"({"name":"a","avatar_asset_id":"vrm","motions":{"walk":{"source":"clip","clip_index":0}}})", unsuited},
      {R"({"name":"a","avatar_asset_id":"glb","motions":{"walk":{"source":"asset","asset_id":"walk"}}})", unsuited},
      {R"({"name":"a","avatar_asset_id":"glb","motions":{"walk":{"source":"clip","clip_index":1}}})",
       "invalid_request: このモデルには指定したモーションがありません。"},
      {R"({"name":"a","avatar_asset_id":"glb","motions":{"walk":{"source":"clip"}}})",
       "invalid_request: モデル内のモーションを選択してください。"},
      {R"({"name":"a","avatar_asset_id":"vrm","motions":{"walk":{"source":"asset","asset_id":"pic"}}})",
       "not_found: 指定したローカルデータがありません。"},
      {R"({"name":"a","avatar_asset_id":"vrm","motions":{"walk":{"source":"asset","asset_id":"walk","speed":3.0000001}}})",
       "invalid_request: speedの値が範囲外です。"},
      {R"({"name":"a","avatar_asset_id":"vrm","motions":{"walk":{"source":"asset","asset_id":"walk","speed":"1"}}})",
       "invalid_request: speedの値が範囲外です。"},
      {R"({"name":"a","avatar_asset_id":"vrm","height":0.49})", "invalid_request: heightの値が範囲外です。"},
      {R"({"name":"a","avatar_asset_id":"vrm","eye_height":3.5})", "invalid_request: eye_heightの値が範囲外です。"},
      {R"({"name":"a","avatar_asset_id":"vrm","rotation_y":6.283185307179586,"motions":{"run":null},"eye_height":null})",
       R"({"avatar_asset_id":"vrm","folder":"","height":1.7,"id":"s","motions":{},"name":"a","owner":"local-author","revision":0,"rotation_y":6.283185307179586,"updated_at":5})"},
      {R"({"name":"a","avatar_asset_id":"glb","motions":{"idle":{"source":"clip","clip_index":2,"speed":0.1}}})",
       R"({"avatar_asset_id":"glb","folder":"","height":1.7,"id":"s","motions":{"idle":{"clip_index":2,"source":"clip","speed":0.1}},"name":"a","owner":"local-author","revision":0,"rotation_y":0.0,"updated_at":5})"},
  };
  // Fixes the time, so updated_at in the expected texts is 5. The id s and the revision 0 are
  // arguments of the call as well and do not come from the body.
  const support::ManualClock clock(5);
  for (const auto& c : cases)
    EXPECT_EQ(shown(normalize_avatar_set(session_.root, session_.state, "s", parse(c.body), 0, clock)), c.expected) << c.body;
}

TEST_F(AvatarSets, ChangesFollowTheRevisionAndDeletionWaitsForItsUsers) {
  const Json created = ok("POST", "/api/avatar-sets", vrm_set());
  const std::string id = created["id"];
  // "avatar_set_" has 11 characters and is followed by a generated part of 32.
  EXPECT_TRUE(id.starts_with("avatar_set_") && id.size() == 11 + 32) << id;
  EXPECT_EQ(created["name"], "歩く人");
  EXPECT_EQ(created["revision"], 0);
  // A folder path brings in its parents: one set in the third level leaves three entries.
  EXPECT_EQ(session_.state.folders, (std::set<std::string>{"人", "人/歩く", "人/歩く/速い"}));

  const std::string path = "/api/avatar-sets/" + id;
  // A body without a revision, or one that is not an object at all, is treated like an outdated
  // one, so no change gets through without naming the revision it was based on.
  EXPECT_EQ(shown(request("PATCH", path, Json{{"name", "x"}})), "conflict: アバターセットが更新されています。読み直してください。");
  EXPECT_EQ(shown(request("PATCH", path, Json::array())), "conflict: アバターセットが更新されています。読み直してください。");
  // The revision matches the stored 0, so the change is applied and the number goes up by one.
  // Members that the body does not name, such as motions, keep their values.
  const Json renamed = ok("PATCH", path, Json{{"revision", 0}, {"name", "走る人"}});
  EXPECT_EQ(renamed["revision"], 1);
  EXPECT_TRUE(support::json_equal(renamed["motions"], created["motions"]));
  EXPECT_EQ(shown(request("PATCH", path, Json{{"revision", 0}, {"name", "y"}})),
            "conflict: アバターセットが更新されています。読み直してください。");
  // 1.0 has the value of the current revision but is a floating-point number, and it is still
  // refused: the revision has to be an integer.
  EXPECT_EQ(shown(request("PATCH", path, Json{{"revision", 1.0}, {"name", "y"}})),
            "conflict: アバターセットが更新されています。読み直してください。");
  EXPECT_TRUE(support::json_equal(ok("GET", "/api/avatar-sets"), Json::array({renamed})));

  // A user inside a draft's history does not count; one in its document does.
  const std::string draft_id = session_.state.active_draft_id;
  // A copy, since the draft's document is replaced below and the original is put back later, after
  // the session itself has been opened anew.
  const Json document = session_.state.drafts[draft_id]["document"];
  // The history names the set each time, so the deletion at the end succeeds while that mention is
  // still there.
  const auto store_draft = [&](const Json& changed) {
    session_.state.drafts[draft_id]["document"] = changed;
    session_.state.drafts[draft_id]["history"] = Json::array({Json{{"avatar_set_id", id}}});
    store();
  };
  Json with_user = document;
  with_user["character_templates"]["c"] = Json{{"avatar_set_id", id}};
  store_draft(with_user);
  EXPECT_EQ(shown(request("DELETE", path)), "conflict: 使用中のアバターセットです。先に外見の設定を解除してください。");
  // A saved version's document counts too, held as text once the project is opened again.
  const std::string versions = "/api/worlds/" + open_project_world_id(session_).value() + "/versions";
  // Saves the draft while its document uses the set, so the version holds a user of its own.
  const Json version = ok("POST", versions, Json{{"draft_id", draft_id}, {"draft_revision", session_.state.drafts[draft_id]["draft_revision"]}});
  session_ = open_project_session(session_.root).value();
  // Puts back the document without the user. From here on the saved version is what keeps the set
  // in use.
  store_draft(document);
  EXPECT_EQ(shown(request("DELETE", path)), "conflict: 使用中のアバターセットです。先に外見の設定を解除してください。");
  // Removing the version takes away the last user, and the same DELETE that was refused twice now
  // succeeds.
  ok("DELETE", versions + "/" + version["id"].get<std::string>(), Json{{"operation_id", "v-del"}});
  EXPECT_EQ(shown(request("DELETE", path)), R"({"ok":true})");
  EXPECT_EQ(shown(request("GET", path)), "not_found: 指定したローカルデータがありません。");

  // Methods and paths that do not belong together: POST on a single set, PATCH without an id,
  // DELETE with a segment too many, and PUT, which is not offered.
  for (const auto& [method, route] : {std::pair{"POST", path}, {"PATCH", std::string("/api/avatar-sets")},
                                      {"DELETE", path + "/x"}, {"PUT", std::string("/api/avatar-sets")}})
    EXPECT_EQ(shown(request(method, route, Json::object())),
              "unsupported_local_operation: 対応していないアバターセット操作です。")
        << method << " " << route;
}

TEST_F(AvatarSets, RevokedModelKeepsTheStoredSetButRefusesItsNextChange) {
  const Json created = ok("POST", "/api/avatar-sets", vrm_set());
  // The set was created while its model was usable; the revocation comes afterwards and does not
  // touch the stored set.
  session_.state.assets["vrm"]["revoked"] = true;
  store();
  EXPECT_TRUE(support::json_equal(ok("GET", "/api/avatar-sets/" + created["id"].get<std::string>()), created));
  // The body carries the right revision and no change, but a PATCH normalises the whole set again
  // and so meets the revoked model.
  EXPECT_EQ(shown(request("PATCH", "/api/avatar-sets/" + created["id"].get<std::string>(), Json{{"revision", 0}})),
            "invalid_request: アバターには検証済みのモデルを選択してください。");
}

TEST_F(AvatarSets, SessionViewsAndSources) {
  const Json set = ok("POST", "/api/avatar-sets",
                      vrm_set(R"({"walk":{"source":"asset","asset_id":"walk"},"idle":{"source":"asset","asset_id":"idle"}})"));
  const std::string id = set["id"];
  // Nothing in the session below refers to this second set. It is there to show up in the table of
  // sources.
  ok("POST", "/api/avatar-sets", Json{{"name", "b"}, {"avatar_asset_id", "glb"}, {"eye_height", 1.5}});
  // Changed in memory alone, without store(): the views are made from the state that is passed in.
  session_.state.assets["walk"]["revoked"] = true;

  // One set is named in the two ways that are recognised, avatar_set_id on an object and set_id
  // inside avatar. Beside them are an empty avatar_set_id, an unknown set inside an avatar and an
  // unknown set in the history, none of which may make the call fail.
  Json state = parse(R"({"participants":{},"objects":{"o":{"avatar_set_id":")" + id +
                     R"("},"e":{"avatar_set_id":""}},"me":{"avatar":{"set_id":")" + id +
                     R"("}},"other":{"avatar":{"set_id":"gone"}},"history":[{"avatar_set_id":"gone"}]})");
  ASSERT_TRUE(attach_avatar_set_sources_to_session(session_.root, session_.state, state));
  const Json view = state["objects"]["o"]["avatar_config"];
  EXPECT_EQ(state["objects"]["o"]["avatar_asset_id"], "vrm");
  // The revoked walk is left out of the motions, while idle stays, with null for the hash and
  // duration its asset does not have. The speed, which the set did not give, is filled in as 1.0.
  EXPECT_EQ(shown(view), R"({"asset_id":"vrm","height":1.7,"motions":{"idle":{"asset_content_hash":null,"asset_id":"idle","duration_ms":null,"source":"asset","speed":1.0}},"preset":"standard","rotation_y":0.0,"set_id":")" +
                             id + R"(","set_revision":0})");
  // The avatar that held just a set_id is replaced by the full view, the same one the object
  // received.
  EXPECT_TRUE(support::json_equal(state["me"]["avatar"], view));
  // An unknown set inside an avatar leaves that avatar as it was, in contrast to an unknown
  // avatar_set_id, which is refused further down.
  EXPECT_EQ(shown(state["other"]), R"({"avatar":{"set_id":"gone"}})");
  EXPECT_EQ(shown(state["objects"]["e"]), R"({"avatar_set_id":""})");
  // Two entries, although the session uses one set: the table covers the project's sets and not
  // the session's references.
  ASSERT_EQ(state["_avatar_set_sources"].size(), 2u);
  // With walk revoked the set is marked as unavailable, even though the view still offers the
  // model and idle.
  EXPECT_EQ(state["_avatar_set_sources"][id]["available"], false);
  EXPECT_EQ(state["_avatar_set_sources"][id]["owner_identity_id"], "local-author");

  // Resolving again gives the same tree; a document gets no sources table.
  const Json once = state;
  ASSERT_TRUE(attach_avatar_set_sources_to_session(session_.root, session_.state, state));
  EXPECT_TRUE(support::json_equal(state, once));
  Json document = parse(R"({"c":{"avatar_set_id":"missing"}})");
  EXPECT_EQ(resolve_participant_avatar_set(session_.state, document).error().to_string(),
            "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。");
}

// The GET of a draft answered as text is the text of the answer's value, whether the document
// is written from the state as it is or its avatar sets are resolved first (or refused).
TEST_F(AvatarSets, DraftAnsweredAsTextIsTheTextOfItsValue) {
  const std::string id = ok("POST", "/api/avatar-sets", vrm_set())["id"];
  const std::string draft_id = session_.state.active_draft_id;
  const std::string path =
      "/api/worlds/" + session_.state.world["id"].get<std::string>() + "/drafts/" + draft_id;
  const Json document = session_.state.drafts[draft_id]["document"];
  // The cases cover a document with no set, the two ways of naming one, and an unknown set. The
  // last one stores an empty assets array in the record, which the answer has to replace.
  const struct {
    const char* name;
    Json templates;
    Json record_assets;  // a stored `assets` member the view replaces (null: none)
  } cases[] = {
      {"none", Json::object(), nullptr},
      {"set id", Json{{"c", {{"avatar_set_id", id}}}}, nullptr},
      {"avatar", Json{{"c", {{"avatar", {{"set_id", id}}}}}}, nullptr},
      {"unknown set", Json{{"c", {{"avatar_set_id", "gone"}}}}, nullptr},
      {"history only", Json::object(), Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json changed = document;
    changed["character_templates"] = c.templates;
    Json& record = session_.state.drafts[draft_id];
    record["document"] = changed;
    // The history names an unknown set in every case. If it were resolved as well, the cases
    // without a set in the document could not be answered.
    record["history"] = Json::array({Json{{"avatar_set_id", "gone"}}});
    if (!c.record_assets.is_null()) record["assets"] = c.record_assets;
    store();
    const auto value = request("GET", path);
    const auto text = local_api_request_text(session_, "GET", path, nullptr, std::nullopt);
    // Both ways must agree on success or refusal before either result is read; the branches below
    // rely on it.
    ASSERT_EQ(value.has_value(), text.has_value());
    if (value) {
      // Compared as text and not as JSON, so the order of members and the form of numbers have to
      // match too.
      EXPECT_EQ(*text, support::to_compact_json(*value));
      // Holds for the cases with no stored assets as well: the view adds the member itself.
      EXPECT_TRUE(value->contains("assets"));
    } else {
      EXPECT_EQ(text.error().to_string(), value.error().to_string());
    }
  }
}

// Kept texts of the document's collections spare walking those that name no avatar set; the
// answers are the walks' for each way a document can call for the resolution or choose a set.
TEST_F(AvatarSets, KeptTextsGiveTheWalksAnswer) {
  const std::string id = ok("POST", "/api/avatar-sets", vrm_set())["id"];
  const Json document = session_.state.drafts[session_.state.active_draft_id]["document"];
  // Searching text can go wrong where walking the tree cannot, and the cases aim at that. One has
  // the key, quotes and all, inside a string value; others have keys that begin or end like the
  // real ones, or a set_id outside an avatar or under history. The document's own avatar_set_id
  // lies beside the collections and so in none of their entries' texts.
  const struct {
    const char* name;
    Json templates;
    Json own_member;  // a member of the document itself (null: none)
  } cases[] = {
      {"none", Json{{"c", {{"name", "c"}}}}, nullptr},
      {"set id", Json{{"c", {{"deep", {{"avatar_set_id", id}}}}}}, nullptr},
      {"empty set id", Json{{"c", {{"avatar_set_id", ""}}}}, nullptr},
      {"avatar", Json{{"c", {{"avatar", {{"set_id", id}}}}}}, nullptr},
      {"avatar of no set", Json{{"c", {{"avatar", {{"set_id", "gone"}}}}}}, nullptr},
      {"key inside a text", Json{{"c", {{"note", "\"avatar_set_id\": \"" + id + "\""}}}}, nullptr},
      {"document's own member", Json{{"c", {{"name", "c"}}}}, Json(id)},
      {"set chosen outside an avatar", Json{{"c", {{"look", {{"set_id", id}}}}}}, nullptr},
      {"set chosen in an entry's history", Json{{"c", {{"history", {{"set_id", id}}}}}}, nullptr},
      {"a key that ends alike", Json{{"c", {{"preset_id", "p"}}}}, nullptr},
      {"keys that begin alike", Json{{"c", {{"avatars", {{"set_id", id}}}, {"avatar_set_ids", Json::array({id})}}}}, nullptr},
      {"many v before the set", Json{{"c", {{"vv", "vvv\"v"}, {"zz", {{"avatar", {{"set_id", id}}}}}}}}, nullptr},
      {"the set last", Json{{"c", {{"a", 1}}}, {"z", {{"avatar_set_id", id}}}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The changes come before the writing below, because the kept texts describe the document as
    // it was when it was written.
    Json changed = document;
    changed["character_templates"] = c.templates;
    if (!c.own_member.is_null()) changed["avatar_set_id"] = c.own_member;
    support::JsonEntryTexts texts;
    const support::JsonMemberRef members[] = {{"document", &changed}};
    // Ties texts to this document, so writing it also keeps the texts of its entries.
    const support::JsonEntryTextsUse use[] = {{&changed, &texts}};
    std::string written;
    // The written output is not looked at; the writing is done for the kept texts.
    support::StringByteSink sink(written);
    ASSERT_TRUE(support::write_pretty_json_object_in_order(members, sink, nullptr, use));
    // Without this check the comparisons below could pass with no text kept for the templates,
    // which would prove nothing about the texts.
    ASSERT_TRUE(texts.members.contains("character_templates"));
    // The overload without texts walks the document and serves as the reference. The test asks for
    // the same answer and does not state what it is for each case.
    EXPECT_EQ(needs_participant_avatar_resolution(session_.state, changed, texts),
              needs_participant_avatar_resolution(session_.state, changed));
    // The walk's ids are the expected value here too. Comparing the sets shows both a set that was
    // overlooked and one that was wrongly taken up.
    std::set<std::string> walked, through_texts;
    validation::collect_referenced_avatar_set_ids(changed, walked);
    collect_referenced_avatar_set_ids(changed, texts, through_texts);
    EXPECT_EQ(through_texts, walked);
  }
  // No text has been kept for this document, and it does use a set. The answer must be true: a
  // collection without a kept text has to be walked and may not be taken as free of avatar sets.
  Json plain = document;
  plain["character_templates"] = Json{{"c", {{"avatar_set_id", id}}}};
  EXPECT_TRUE(needs_participant_avatar_resolution(session_.state, plain, support::JsonEntryTexts{}));
}

}  // namespace
}  // namespace vornakel::local_authoring
