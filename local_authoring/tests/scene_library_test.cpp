// The scene library through the local API: one store per folder at a time, saving a draft's
// scene with copies of its assets, repeatable changes and deletions, placing a library scene
// into another project, and asset-folder moves that reach the catalog only after the commit.
#include <gtest/gtest.h>

#include "asset_file_fixtures.hpp"
#include "file_fault_layer.hpp"
#include "local_api_requests.hpp"
#include "local_authoring/library/scene_library_assets.hpp"
#include "local_authoring/library/scene_library_entries.hpp"
#include "local_authoring/library/scene_library_store.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/core/json_file_write.hpp"
#include "project_fixture.hpp"
#include "support/sha256.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;
using testing_support::shown;

// For texts that must be valid JSON, such as a catalog the library has just written.
Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// A project with a session of its own that is pointed at a library folder. Two of them given the
// same library share its scenes and nothing else, which is how the placing test moves a scene
// between projects.
struct LibraryProject : testing_support::AssetRequests {
  LibraryProject(const fs::path& folder, const fs::path& library)
      : AssetRequests{create_project_session(folder, "ライブラリ").value()} {
    session_.scene_library_folder = library;
  }
  // The ASSERT ends this function alone, so after a failed commit the calling test is marked as
  // failed but goes on.
  void store() { ASSERT_TRUE(commit_project_transaction(session_.root, session_.state)); }
  std::string draft_id() const { return session_.state.active_draft_id; }
  // The reference leads into the session's state, so a change made through it is in memory until
  // store() commits it.
  Json& document() { return session_.state.drafts[draft_id()]["document"]; }
  // Builds the members that identify the draft and its current revision. `extra` is merged last
  // and wins, so a test can send a stale revision by naming expected_draft_revision itself.
  Json draft_body(Json extra = Json::object()) {
    Json body{{"world_id", session_.state.world["id"]},
              {"draft_id", draft_id()},
              {"expected_draft_revision", session_.state.drafts[draft_id()]["draft_revision"]}};
    for (auto& [key, value] : extra.items()) body[key] = value;
    return body;
  }
  // The starter scene with one more object that shows the model.
  void add_model_object(const std::string& model) {
    Json& objects = document()["objects"];
    // Copying a starter object supplies the members an object needs, so just the differences are
    // set below.
    objects["m"] = objects["object.spawn"];
    objects["m"]["id"] = "m";
    objects["m"]["kind"] = "mesh";
    // The owner and the controllers belong to this project. They are filled in so that the saving
    // test can see the first replaced and the second removed.
    objects["m"]["owner"] = "someone";
    objects["m"]["controllers"] = Json::array({"p1"});
    // This reference is what makes the scene depend on the asset, and so makes a save copy the
    // model into the library.
    objects["m"]["components"] = Json{{"model", {{"asset_id", model}}}};
    store();
  }
  // Expects the save to succeed. Calling it again with the same operation id and an unchanged
  // draft sends the same request, which the library answers as a repeat.
  Json save(const std::string& operation_id, const std::string& name = "はじまり") {
    return ok("POST", "/api/scene-library",
              draft_body(Json{{"operation_id", operation_id}, {"scene_id", "scene.start"}, {"name", name}}));
  }
};

// A store that opens is closed again on return, so probing the library this way does not keep it
// locked.
std::string open_error(const fs::path& root) {
  auto opened = open_scene_library_store(root);
  return opened ? "opened" : opened.error().to_string();
}

class SceneLibrary : public ::testing::Test {
 protected:
  fs::path library() const { return temp_.path() / "scene-library"; }
  // Read from disk instead of through the API, so tests see what was really written, operation
  // records included.
  Json catalog() const { return parse(file_text(library() / "catalog.json")); }
  testing_support::TempFolder temp_;
};

TEST_F(SceneLibrary, OneStorePerFolderAndOnlyItsOwnFormat) {
  {
    // The inner block keeps this store open and the library locked until its end. The open after
    // the block succeeds because the lock has gone with it.
    auto first = open_scene_library_store(library());
    ASSERT_TRUE(first);
    EXPECT_EQ(open_error(library()),
              "conflict: 別のウィンドウがライブラリを更新しています。再試行してください。");
    // Display reads need no lock: content-named files never change in place.
    LibraryProject project(temp_.path() / "p", library());
    // An id without an asset part and one naming a scene the library does not hold both end in
    // not_found. Neither reports the conflict, although `first` still holds the library.
    EXPECT_EQ(read_scene_library_asset(project.session_, "scene-library:scene_abc").error().to_string(),
              "not_found: 指定したローカルデータがありません。");
    EXPECT_EQ(read_scene_library_asset(project.session_, "scene-library:scene_abc:a:b").error().code, "not_found");
  }
  ASSERT_TRUE(open_scene_library_store(library()));
  EXPECT_TRUE(fs::is_directory(library() / "assets") && fs::is_directory(library() / "scenes"));
  // Opening creates the two folders but no catalog; a missing catalog therefore means an empty
  // library and not a broken one.
  EXPECT_FALSE(fs::exists(library() / "catalog.json"));

  // The version must be the integer 1, so 1.0, 2 and "1" are refused. `entries` must be an object,
  // and so must each entry in it.
  for (const char* text : {R"({"format_version":1.0,"entries":{}})", R"({"format_version":2,"entries":{}})",
                           R"({"format_version":"1","entries":{}})", R"({"format_version":1,"entries":[]})",
                           R"({"format_version":1,"entries":{"scene_a":3}})"}) {
    // The stream is a temporary and is closed at the end of the statement, so the text is on disk
    // before the store is opened.
    std::ofstream(library() / "catalog.json") << text;
    EXPECT_EQ(open_error(library()),
              "invalid_request: シーンライブラリの形式が不正です。")
        << text;
  }
  // Unknown members beside the known ones do not spoil the format.
  std::ofstream(library() / "catalog.json") << R"({"format_version":1,"entries":{},"extra":true})";
  LibraryProject project(temp_.path() / "p2", library());
  EXPECT_EQ(shown(project.request("GET", "/api/scene-library")), "[]");
  // Ids that could name a file outside `scenes` are never read.
  std::ofstream(library() / "catalog.json") << R"({"format_version":1,"entries":{"scene-x":{},"other_1":{}}})";
  // Both ids are entries in the catalog just written, so the refusal comes from their form. Ids
  // the library hands out start with "scene_".
  for (const char* id : {"scene-x", "other_1"})
    EXPECT_EQ(shown(project.request("GET", std::string("/api/scene-library/") + id)),
              "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(shown(project.request("PUT", "/api/scene-library")),
            "unsupported_local_operation: 対応していないシーンライブラリ操作です。");
}

TEST_F(SceneLibrary, SavedScenesShareFilesUntilTheirLastEntryGoes) {
  LibraryProject project(temp_.path() / "p", library());
  const std::string glb = testing_support::triangle_glb();
  const std::string model = project.uploaded("m.glb", "model", "model/gltf-binary", glb);
  project.add_model_object(model);
  // Kept to show later that saving to the library leaves the project file byte for byte as it was.
  const std::string project_before = file_text(project.session_.root / ".vornakel/project.json");

  // The name is sent with spaces around it and comes back trimmed.
  const Json first = project.save("op1", " はじまり ");
  const std::string id = first["id"];
  EXPECT_TRUE(id.starts_with("scene_"));
  EXPECT_EQ(first["name"], "はじまり");
  EXPECT_EQ(first["revision"], 0);
  EXPECT_EQ(first["can_edit"], true);
  EXPECT_FALSE(first.contains("operation_id"));
  // The file is named by the hash of its content, so two scenes that use the same model share one
  // file. That is why a deletion has to check whether another entry still uses it.
  const std::string stored = "assets/" + support::sha256_hex(glb) + ".bin";
  EXPECT_EQ(file_text(library() / stored), glb);
  // The library is written on its own: the project is not committed.
  EXPECT_EQ(file_text(project.session_.root / ".vornakel/project.json"), project_before);

  const Json detailed = project.ok("GET", "/api/scene-library/" + id);
  EXPECT_EQ(detailed["preview_assets"][model]["can_use"], true);
  // The preview tells whether an asset can be used, but not where its file lies.
  EXPECT_FALSE(detailed["preview_assets"][model].contains("path"));
  const Json& saved_object = detailed["snapshot"]["document"]["objects"]["m"];
  // A saved scene is cut loose from its project: the object's owner is replaced and its
  // controllers are dropped.
  EXPECT_EQ(saved_object["owner"], "local-author");
  EXPECT_FALSE(saved_object.contains("controllers"));

  // Repeats answer the recorded view, even after the draft moved; another body is refused.
  project.session_.state.drafts[project.draft_id()]["draft_revision"] = 7;
  Json body = project.draft_body(Json{{"operation_id", "op1"}, {"scene_id", "scene.start"}, {"name", " はじまり "}});
  // draft_body has just filled in revision 7. The recorded request was sent with 0, and the repeat
  // must match it to be recognised.
  body["expected_draft_revision"] = 0;
  EXPECT_TRUE(support::json_equal(project.ok("POST", "/api/scene-library", body), first));
  // The same operation id with another name is not a repeat, and it is refused instead of being
  // answered with the old view.
  body["name"] = "別";
  EXPECT_EQ(shown(project.request("POST", "/api/scene-library", body)),
            "operation_mismatch: 同じ操作IDを別の操作に使用できません。");

  // Showing a library asset works while another request holds the library.
  {
    auto held = open_scene_library_store(library());
    ASSERT_TRUE(held);
    auto shown_asset = read_scene_library_asset(project.session_, "scene-library:" + id + ":" + model);
    ASSERT_TRUE(shown_asset) << shown_asset.error().to_string();
    EXPECT_EQ(shown_asset->bytes, glb);
    EXPECT_EQ(shown_asset->mime_type, "model/gltf-binary");
  }

  // The second scene shows the same model, so from here on two entries rely on one stored file.
  const Json second = project.save("op2", "二つ目");
  EXPECT_EQ(project.ok("GET", "/api/scene-library").size(), 2u);

  const std::string path = "/api/scene-library/" + id;
  const std::string moved = "conflict: シーンが更新されています。読み直してください。";
  // The revision is compared strictly: the string "0" is not the number 0, and the answer is the
  // same conflict as for a stale one.
  EXPECT_EQ(shown(project.request("PATCH", path, Json{{"operation_id", "p"}, {"expected_revision", "0"}})), moved);
  EXPECT_EQ(shown(project.request("PATCH", path, Json{{"operation_id", "p"}, {"expected_revision", 0}, {"kind", "x"}})),
            "invalid_request: 変更できないシーン項目です。");
  // An operation id of 161 characters is treated like a missing one.
  EXPECT_EQ(shown(project.request("PATCH", path, Json{{"operation_id", std::string(161, 'o')}, {"expected_revision", 0}})),
            "invalid_request: 操作IDがありません。");
  // "op1" was already used to create the scene, yet it is accepted here, because records are kept
  // apart by kind of change. The description has 4096 characters, the most that is accepted; 4097
  // is refused in another test.
  const Json patch{{"operation_id", "op1"}, {"expected_revision", 0}, {"description", std::string(4096, 'd')}};
  const Json renamed = project.ok("PATCH", path, patch);
  EXPECT_EQ(renamed["revision"], 1);
  // By now the scene is at revision 1 and the patch still expects 0. It is answered from its
  // record, which must be looked up before the revision is compared, or a repeat would end in a
  // conflict.
  EXPECT_TRUE(support::json_equal(project.ok("PATCH", path, patch), renamed));

  // Deleting one user keeps the shared file; deleting the last removes it and every stray file.
  std::ofstream(library() / "assets/.tmpabcdef") << "left over";
  fs::create_directory(library() / "assets/kept-folder");
  // The patch above raised the revision from 0 to 1.
  const Json deletion{{"operation_id", "d"}, {"expected_revision", 1}};
  EXPECT_EQ(shown(project.request("DELETE", path, deletion)), R"({"ok":true})");
  EXPECT_TRUE(fs::exists(library() / stored));
  // The entry is gone by now, and the record of the first deletion supplies the answer. A client
  // that lost the reply can therefore ask again.
  EXPECT_EQ(shown(project.request("DELETE", path, deletion)), R"({"ok":true})");
  // The operation id "d" is used for another scene without a mismatch, so the scene is part of
  // what a record is kept under. This scene was not patched and is still at revision 0.
  EXPECT_EQ(shown(project.request("DELETE", "/api/scene-library/" + second["id"].get<std::string>(),
                                  Json{{"operation_id", "d"}, {"expected_revision", 0}})),
            R"({"ok":true})");
  // With the last user gone, the shared file goes too. The cleanup takes stray files along with it
  // but leaves folders inside `assets` in place.
  EXPECT_FALSE(fs::exists(library() / stored));
  EXPECT_FALSE(fs::exists(library() / "assets/.tmpabcdef"));
  EXPECT_TRUE(fs::is_directory(library() / "assets/kept-folder"));
  EXPECT_FALSE(fs::exists(library() / ("scenes/" + id + ".json")));
}

TEST_F(SceneLibrary, OperationRecordsArePrunedAndCreatesStayRecognisable) {
  LibraryProject project(temp_.path() / "p", library());
  const Json first = project.save("first");
  // The catalog is edited outside the library and written back, which stands in for a long history
  // of changes.
  Json stored = catalog();
  // Records older than every real one, then the create's own record forgotten.
  for (int i = 0; i < 2048; ++i)
    stored["operations"]["patch:x:" + std::to_string(i)] = Json{{"request_hash", "h"}, {"result", nullptr}, {"at", i}};
  // With the create's record gone, exactly 2048 made-up records are left.
  stored["operations"].erase("create::first");
  ASSERT_TRUE(write_project_json_file(library(), "catalog.json", stored));

  project.save("second");
  const Json operations = catalog()["operations"];
  // The second save adds one record to the 2048, making 2049, and the oldest by `at` is dropped to
  // get back to 2048. That is record 0; record 1 and the new one stay.
  EXPECT_EQ(operations.size(), 2048u);
  EXPECT_FALSE(operations.contains("patch:x:0"));
  EXPECT_TRUE(operations.contains("patch:x:1") && operations.contains("create::second"));

  // The record of this save was removed above, yet the repeat still gives the first view and adds
  // no second scene. Recognising a create must therefore not rest on the operation records alone.
  EXPECT_TRUE(support::json_equal(project.save("first"), first));
  // A changed name is noticed without the record as well. The message speaks of another save here,
  // where a recorded operation gets the one about another operation.
  EXPECT_EQ(shown(project.request("POST", "/api/scene-library",
                                  project.draft_body(Json{{"operation_id", "first"}, {"scene_id", "scene.start"}, {"name", "別"}}))),
            "operation_mismatch: 同じ操作IDを別の保存に使用できません。");
}

TEST_F(SceneLibrary, RefusedSavesLeaveNoEntry) {
  LibraryProject project(temp_.path() / "p", library());
  const std::string glb = testing_support::triangle_glb();
  const std::string model = project.uploaded("m.glb", "model", "model/gltf-binary", glb);
  project.add_model_object(model);
  // `extra` replaces members of an otherwise valid body, so each attempt is wrong in the one way
  // it names.
  const auto attempt = [&](const Json& extra) {
    Json body = project.draft_body(Json{{"scene_id", "scene.start"}, {"name", "a"}});
    for (auto& [key, value] : extra.items()) body[key] = value;
    return shown(project.request("POST", "/api/scene-library", body));
  };
  // The draft was not moved in this test, so 3 is not its revision.
  EXPECT_EQ(attempt(Json{{"operation_id", "a"}, {"expected_draft_revision", 3}}),
            "conflict: 下書きが更新されています。読み直してください。");
  // A scene id that is not a string is answered like a scene that does not exist.
  EXPECT_EQ(attempt(Json{{"operation_id", "a"}, {"scene_id", 1}}), "not_found: 指定したローカルデータがありません。");
  EXPECT_EQ(attempt(Json{{"operation_id", "a"}, {"description", std::string(4097, 'd')}}),
            "invalid_request: シーンの説明を確認してください。");

  // The stored file no longer matches its record: nothing reaches the library.
  std::string changed = glb;
  // Flipping one bit of the last byte keeps the file's length, so the change can be noticed only
  // by looking at the content.
  changed[changed.size() - 1] ^= 1;
  std::ofstream(project.session_.root / project.record(model)["path"].get<std::string>(), std::ios::binary) << changed;
  EXPECT_EQ(attempt(Json{{"operation_id", "b"}}),
            "asset_changed: 素材ファイルが変更されています。素材を登録し直してください。");
  // The file on disk is still the changed one, but the answer becomes asset_unavailable and not
  // asset_changed. Whether an asset may be used is decided before its content is compared.
  project.session_.state.assets[model]["revoked"] = true;
  project.store();
  EXPECT_EQ(attempt(Json{{"operation_id", "c"}}), "asset_unavailable: 素材「" + model + "」がプロジェクトにありません。");
  // The catalog is first written by a save that succeeds, and none did.
  EXPECT_FALSE(fs::exists(library() / "catalog.json"));
  // Only the true content, copied before the description was refused, is in the library.
  for (const auto& item : fs::directory_iterator(library() / "assets"))
    EXPECT_EQ(item.path().filename(), support::sha256_hex(glb) + ".bin");
}

TEST_F(SceneLibrary, PlacingAScenePullsItsAssetsIntoAnotherProject) {
  const std::string glb = testing_support::triangle_glb();
  std::string id;
  {
    // The source project goes out of scope before the target is made, so what the target receives
    // can come from the library alone.
    LibraryProject source(temp_.path() / "source", library());
    source.add_model_object(source.uploaded("m.glb", "model", "model/gltf-binary", glb));
    id = source.save("s")["id"];
  }
  LibraryProject target(temp_.path() / "target", library());
  const std::string path = "/api/scene-library/" + id + "/instances";
  // The target's draft is not at revision 4. The refusal must come before any copying, since
  // exactly one asset is expected after the next request.
  EXPECT_EQ(shown(target.request("POST", path, target.draft_body(Json{{"operation_id", "i"}, {"expected_draft_revision", 4}}))),
            "conflict: 下書きが更新されています。読み直してください。");

  const std::uint64_t generation = target.session_.state.generation;
  const Json placed = target.ok("POST", path, target.draft_body(Json{{"operation_id", "i"}}));
  ASSERT_EQ(target.session_.state.assets.size(), 1u);
  // The asset gets an id in the target project, which is looked up here because the library's id
  // does not tell it.
  const std::string new_id = target.session_.state.assets.begin().key();
  EXPECT_EQ(target.stored_file(new_id), glb);
  EXPECT_EQ(placed["preview_assets"][new_id]["can_use"], true);
  // The placed objects must point at the id in this project, so the whole document is searched for
  // it.
  EXPECT_NE(placed["document"].dump().find(new_id), std::string::npos);
  // The asset and the draft reach the project in a single commit, which raises the generation by
  // one.
  EXPECT_EQ(target.session_.state.generation, generation + 1);

  // The same placement again finds the imported asset intact and copies nothing.
  const Json again = target.ok("POST", path, target.draft_body(Json{{"operation_id", "i"}}));
  // draft_body reads the draft's revision anew, so this request is current and not stale; still no
  // second copy of the asset is made.
  EXPECT_EQ(target.session_.state.assets.size(), 1u);
  EXPECT_NE(again["document"].dump().find(new_id), std::string::npos);

  // A library file changed on disk is caught before it enters a project.
  LibraryProject third(temp_.path() / "third", library());
  std::string changed = glb;
  // The length stays the same, so the file's name, which is the hash of its content, is what gives
  // the change away.
  changed[changed.size() - 1] ^= 1;
  std::ofstream(library() / ("assets/" + support::sha256_hex(glb) + ".bin"), std::ios::binary) << changed;
  const std::string before = file_text(third.session_.root / ".vornakel/project.json");
  EXPECT_EQ(shown(third.request("POST", path, third.draft_body(Json{{"operation_id", "i"}}))),
            "asset_changed: 素材ファイルが変更されています。素材を登録し直してください。");
  EXPECT_EQ(file_text(third.session_.root / ".vornakel/project.json"), before);
  fs::remove(library() / ("assets/" + support::sha256_hex(glb) + ".bin"));
  // A file that is missing is reported as io_error, apart from one whose content has changed. In
  // both cases the project file stays as it was.
  EXPECT_EQ(third.request("POST", path, third.draft_body(Json{{"operation_id", "i"}})).error().code, "io_error");
  EXPECT_EQ(file_text(third.session_.root / ".vornakel/project.json"), before);
}

TEST_F(SceneLibrary, FolderMovesReachTheCatalogAfterTheCommit) {
  LibraryProject project(temp_.path() / "p", library());
  std::string in_a, in_ab, in_b;
  // "a/b" lies inside "a", while "ab" merely starts with the same letter. Moving "a" must take the
  // first along and leave the second, so comparing folder names as plain text prefixes would fail
  // here.
  for (auto [folder, out] : {std::pair{"a", &in_a}, {"a/b", &in_b}, {"ab", &in_ab}})
    *out = project.ok("POST", "/api/scene-library",
                      project.draft_body(Json{{"operation_id", folder}, {"scene_id", "scene.start"}, {"name", "n"}, {"folder", folder}}))["id"];
  EXPECT_EQ(shown(project.ok("GET", "/api/asset-folders")), R"({"folders":["a","a/b","ab"]})");

  // A commit that fails leaves the catalog as it was and releases the library. A listing opens
  // the project lock and the library; the change opens the library once more (to move), so its
  // commit's first call comes two after the listing's.
  std::uint64_t first_commit_call = 0;
  {
    testing_support::FileFaultScope counting(testing_support::FaultAction::count);
    project.ok("GET", "/api/asset-folders");
    // Disarming returns the number of file calls made in the block, and the loop below starts from
    // that number plus two.
    first_commit_call = testing_support::disarm_file_faults() + 2;
  }
  // Every failing call from the commit on, the catalog's write included, leaves the project's
  // folders and the catalog as they were, and the library free; once no call fails, it moves.
  const Json before = catalog();
  // Compared with the state reloaded from disk after each failed attempt.
  const std::set<std::string> folders_before = project.session_.state.folders;
  // There is no upper limit. Each round fails a later call, and the loop ends when `at` lies
  // beyond the request's last call, so that nothing fails and the move goes through.
  for (std::uint64_t at = first_commit_call;; ++at) {
    Result<Json, CodeMessageError> reply;
    {
      // The fault is armed for this block alone; the checks after it use files themselves and must
      // run without faults.
      testing_support::FileFaultScope faults(testing_support::FaultAction::fail, at);
      reply = project.request("PATCH", "/api/asset-folders", Json{{"path", "a"}, {"new_path", "x"}});
    }
    if (reply) break;
    EXPECT_EQ(reply.error().code, "io_error") << at;
    EXPECT_TRUE(support::json_equal(catalog(), before)) << at;
    // The session in memory may differ from the disk after a failure. Reloading makes the next
    // check speak about the committed state and gives the next round a proper start.
    ASSERT_TRUE(reload_session_state(project.session_));
    EXPECT_EQ(project.session_.state.folders, folders_before) << at;
    // A journal left behind would be taken for newer state by the next reader and bring the failed
    // move back.
    EXPECT_FALSE(fs::exists(project.session_.root / ".vornakel/transaction.json")) << at;
    // The library must be free again after a failure, or the next round would end in a conflict
    // and not in the fault it is meant to hit.
    EXPECT_TRUE(open_scene_library_store(library())) << at;
  }
  ASSERT_TRUE(reload_session_state(project.session_));
  const Json entries = catalog()["entries"];
  EXPECT_EQ(entries[in_a]["folder"], "x");
  // The part below the moved folder is kept: "a/b" becomes "x/b". A moved scene goes up one
  // revision, while "ab" stays at 0.
  EXPECT_EQ(entries[in_b]["folder"], "x/b");
  EXPECT_EQ(entries[in_b]["revision"], 1);
  EXPECT_EQ(entries[in_ab]["folder"], "ab");
  EXPECT_EQ(entries[in_ab]["revision"], 0);
  EXPECT_EQ(project.session_.state.folders, (std::set<std::string>{"ab", "x", "x/b"}));

  // Deleting a folder does not delete its scenes. The one in "x/b" goes to the top level, with an
  // empty folder name.
  project.ok("DELETE", "/api/asset-folders", Json{{"path", "x"}});
  EXPECT_EQ(catalog()["entries"][in_b]["folder"], "");
  EXPECT_TRUE(open_scene_library_store(library()));
}

// A folder rename whose project commit stands but whose catalog write then fails (at the
// request's last file call): the project is committed again as it was before the request.
TEST_F(SceneLibrary, ACatalogThatCannotBeWrittenTakesTheFolderRenameBack) {
  LibraryProject project(temp_.path() / "p", library());
  project.ok("POST", "/api/scene-library",
             project.draft_body(Json{{"operation_id", "a"}, {"scene_id", "scene.start"}, {"name", "n"}, {"folder", "a"}}));
  const Json rename{{"path", "a"}, {"new_path", "x"}};
  std::uint64_t calls = 0;
  {
    // Counting lets the calls through, so the rename really happens while its file calls are
    // numbered.
    testing_support::FileFaultScope counting(testing_support::FaultAction::count);
    project.ok("PATCH", "/api/asset-folders", rename);
    calls = testing_support::disarm_file_faults();
  }
  // Moving back restores the starting point. The failing attempt then makes the same calls as the
  // counted one, and `calls` still points at its last.
  project.ok("PATCH", "/api/asset-folders", Json{{"path", "x"}, {"new_path", "a"}});
  const std::set<std::string> folders_before = project.session_.state.folders;
  const std::uint64_t generation = project.session_.state.generation;
  Result<Json, CodeMessageError> reply;
  {
    testing_support::FileFaultScope faults(testing_support::FaultAction::fail, calls);
    reply = project.request("PATCH", "/api/asset-folders", rename);
  }
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "io_error");
  // The folders are checked as they stand on disk, since the rename had already been committed
  // there when the catalog failed.
  ASSERT_TRUE(reload_session_state(project.session_));
  EXPECT_EQ(project.session_.state.folders, folders_before);
  // The state from before the request, committed once more.
  EXPECT_EQ(project.session_.state.generation, generation + 1);
}

}  // namespace
}  // namespace vornakel::local_authoring
