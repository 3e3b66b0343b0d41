// Assets through the local API door on a temporary project: the three upload steps for every
// kind of file, glTF dependencies embedded at completion, editing, deletion, the library
// folders and moves; refused requests leave the state and the files as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "asset_file_fixtures.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/tests/gltf_builder.hpp"
#include "file_fault_layer.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/assets/asset_upload.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_api_requests.hpp"
#include "project_fixture.hpp"
#include "support/base64.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::folder_snapshot;
using testing_support::TempFolder;
using testing_support::AssetRequests;
using testing_support::shown;
using testing_support::span_of;

// Fixture for the asset requests: a new temporary project for each test, driven through the
// request helpers it inherits. `upload` leaves a record "uploading" with its bytes in place, while
// `uploaded` also completes it. Tests read `session_` to see what a request did in memory, and
// read the project folder again to see what reached the disk.
class AssetApi : public ::testing::Test, protected AssetRequests {
 protected:
  // The session is made here and not in a constructor: the AssetRequests base is built before the
  // member `temp_`, so no folder exists yet at that point.
  void SetUp() override { session_ = create_project_session(temp_.path() / "project", "素材").value(); }

  // Three uploaded models, an avatar set wearing the third, and where the active draft is.
  struct ModelsAndASet {
    // `world` is a request path, "/api/worlds/<id>", ready to have "/drafts/..." or "/versions"
    // appended. The other members are bare ids.
    std::string model, other, look, set, world, draft;
  };
  // The three models have the same bytes and differ only by id and file, so a test can displace
  // the file of one and leave the others whole. `look` is uploaded before the set because the
  // set's request names its id.
  ModelsAndASet models_and_a_set() {
    ModelsAndASet made;
    made.model = uploaded("m.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
    made.other = uploaded("n.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
    made.look = uploaded("a.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
    made.set = ok("POST", "/api/avatar-sets", Json{{"name", "s"}, {"avatar_asset_id", made.look}})["id"];
    made.world = "/api/worlds/" + open_project_world_id(session_).value();
    made.draft = session_.state.active_draft_id;
    return made;
  }

  TempFolder temp_;
};

// Takes one file of each kind through intent, raw upload and completion, and compares the record,
// the answered view and the stored bytes at each stage. The list and the project file on disk are
// then compared with the whole batch.
TEST_F(AssetApi, EveryKindUploadsCompletesAndListsWithItsSummary) {
  struct Case {
    std::string name, kind, mime, bytes, extension, summary_mime;
    std::string summary_key;  // a member of the summary and its value, as compact JSON
    std::string summary_value;
  };
  // The first case differs from its stored form in three ways: blanks around the name, an
  // upper-case extension and a general MIME type. It must end as "Tree.PNG", ".png" and
  // "image/png". "vignette" has no dot and so gets "bin". The model has no summary member to
  // compare, hence its empty key.
  const std::vector<Case> cases = {
      {" Tree.PNG ", "image", "application/octet-stream", testing_support::png_file(), "png", "image/png", "width", "4"},
      {"song.ogg", "audio", "audio/ogg", testing_support::ogg_file(), "ogg", "audio/ogg", "duration_ms", "100"},
      {"vignette", "effect", "application/vnd.vornakel.effect+zip", testing_support::effect_package_file(), "bin",
       "application/vnd.vornakel.effect+zip", "effect", R"({"default_duration_ms":4000,"name":"ビネット","parameters":{},"renderer":"image","target":"screen"})"},
      {"Chair.GLB", "model", "model/gltf-binary", testing_support::triangle_glb(), "glb", "model/gltf-binary", "", ""},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = upload(c.name, c.kind, c.mime, c.bytes);
    ids.push_back(id);
    EXPECT_EQ(record(id)["status"], "uploading");
    // The file is named after the asset id, so two uploads with the same name do not meet on disk.
    // Only the extension is taken from the given name.
    EXPECT_EQ(record(id)["path"], "assets/" + id + "." + c.extension);
    const Json view = ok("POST", "/api/assets/" + id + "/complete", Json{{"dependencies", Json::object()}});
    EXPECT_EQ(view["status"], "ready");
    EXPECT_EQ(view["name"], support::trim_unicode_white_space(c.name));
    EXPECT_EQ(view["mime_type"], c.summary_mime);
    EXPECT_EQ(view["metadata"]["mime_type"], c.summary_mime);
    if (!c.summary_key.empty()) {
      // Both sides are compared as compact JSON text, so one string column can hold a number such
      // as 4 as well as the whole effect object.
      EXPECT_EQ(support::to_compact_json(view["metadata"][c.summary_key]), c.summary_value);
    }
    EXPECT_EQ(view["size"], c.bytes.size());
    EXPECT_EQ(view["content_hash"], support::sha256_hex(c.bytes));
    // Where the file lies and how long the raw upload was are kept in the record and do not appear
    // in the view.
    EXPECT_FALSE(view.contains("path") || view.contains("upload_size"));
    EXPECT_EQ(stored_file(id), c.bytes);
    // A second completion answers the same view without reading the file again.
    fs::remove(temp_.path() / "project" / record(id)["path"].get<std::string>());
    // The file is gone and the dependency map names an asset that does not exist, yet the answer
    // is the earlier view: a ready asset is answered before either is looked at.
    EXPECT_EQ(ok("POST", "/api/assets/" + id + "/complete", Json{{"dependencies", Json{{"x", "y"}}}}), view);
    // The bytes go back where they were, because the check after the loop holds the files on disk
    // against the project.
    temp_.write(fs::path("project") / record(id)["path"].get<std::string>(), c.bytes);
    EXPECT_EQ(ok("GET", "/api/assets/" + id), view);
  }
  const Json list = ok("GET", "/api/assets");
  ASSERT_EQ(list.size(), cases.size());
  // The ids were collected in upload order, while the list answers in id order.
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(list[i]["id"], ids[i]);
  // Reads the project file afresh, so the count speaks for what was committed and not for what the
  // session holds in memory.
  EXPECT_EQ(read_project_state_file(session_.root).value().assets.size(), cases.size());
  testing_support::expect_files_agree(session_.root);
  // A ready asset takes no more raw bytes.
  EXPECT_EQ(shown(request("PUT", "/api/assets/" + ids[0] + "/upload", nullptr, &cases[0].bytes)),
            "not_found: 指定したローカルデータがありません。");
}

// The GLB names its vertex data "mesh.bin" and its picture "tex/wood.png"; completion writes
// both in as data URIs, the model ends self-contained, and the uploaded file is gone once the
// completion is committed. With VORNAKEL_UPLOAD_PROJECT set, the project is made in that
// folder and kept, for the end-to-end test's reference validator and MCP client.
TEST(AssetUploadProject, ExternalBufferIsEmbeddedIntoTheGlb) {
  TempFolder temp;
  const char* kept = std::getenv("VORNAKEL_UPLOAD_PROJECT");
  // Without the variable the project goes into the temporary folder and disappears with it.
  const fs::path folder = kept != nullptr ? fs::path(kept) : temp.path() / "project";
  AssetRequests api{create_project_session(folder, "依存素材").value()};
  const auto model = testing_support::external_buffer_model(true);
  const std::string picture = testing_support::png_file(2, 2);
  // The two dependencies have different kinds: a buffer must be a "gltf_dependency", while a
  // picture here is a "texture". A buffer given as an image is refused in
  // RefusedDependenciesChangeNothing.
  const std::string mesh = api.uploaded("mesh.bin", "gltf_dependency", "application/octet-stream", model.bin);
  const std::string wood = api.uploaded("wood.png", "texture", "image/png", picture);
  const std::string chair = api.upload("chair.glb", "model", "model/gltf-binary", model.glb);
  // Copied as text before the completion, because the completion gives the record another path and
  // the old one is needed below to see that its file is gone.
  const std::string uploaded_path = api.record(chair)["path"];
  // The map goes from the URI as the model writes it to an asset id. The names given at upload
  // play no part: "tex/wood.png" is answered by an asset uploaded as "wood.png".
  const Json view = api.ok("POST", "/api/assets/" + chair + "/complete",
                         Json{{"dependencies", Json{{"mesh.bin", mesh}, {"tex/wood.png", wood}}}});
  ASSERT_EQ(view["status"], "ready");

  const Json& stored = api.record(chair);
  const std::string final_path = stored["path"];
  EXPECT_NE(final_path, uploaded_path);
  EXPECT_FALSE(fs::exists(folder / uploaded_path));
  const std::string bytes = testing_support::file_text(folder / final_path);
  // Hash and size describe the file with its dependencies written in, while upload_size keeps the
  // length of the bytes that were sent. The two lengths differ as soon as something is embedded.
  EXPECT_EQ(stored["content_hash"], support::sha256_hex(bytes));
  EXPECT_EQ(stored["size"], bytes.size());
  EXPECT_EQ(stored["upload_size"], model.glb.size());
  const auto container = asset_validation::read_gltf_container(asset_validation::bytes_of(bytes));
  ASSERT_TRUE(container) << container.error().message;
  // The buffer now lives in the document as a data URI, so the rewritten GLB carries no binary
  // chunk.
  EXPECT_FALSE(container->bin.has_value());
  EXPECT_EQ(container->document["buffers"][0]["uri"], "data:application/octet-stream;base64," + support::base64_encode(model.bin));
  EXPECT_EQ(container->document["images"][0]["uri"], "data:image/png;base64," + support::base64_encode(picture));
  // With everything embedded the model needs no other asset, so the record must not list the mesh
  // or the picture as dependencies.
  EXPECT_FALSE(stored.contains("dependency_asset_ids"));
  testing_support::expect_files_agree(folder);
  // The id and the final path go into model.json beside the project folder, not inside it, so the
  // project itself holds nothing extra.
  if (kept != nullptr) {
    std::ofstream(folder.parent_path() / "model.json") << support::to_compact_json(Json{{"id", chair}, {"path", final_path}});
  }
}

}  // namespace
}  // namespace vornakel::local_authoring

namespace vornakel::local_authoring {
namespace {

// Every refused completion of a model leaves the state and the files as they were, and the
// upload can still be completed afterwards.
// A completion right after its raw upload takes the hash and the check worked out from the bytes
// the upload wrote; one in a session that did not write the file reads, checks and hashes it.
// Both record and answer the same, for files of every kind the checks accept and refuse alike,
// small ones checked after the write and large ones beside it.
TEST_F(AssetApi, CompletionOfTheFileJustUploadedIsThatOfAnyStoredFile) {
  using asset_validation::testing::GltfBuilder;
  // A triangle whose picture lies in a buffer view of the same file: `add_view` returns the index
  // that the image entry then names.
  GltfBuilder textured = GltfBuilder::triangle();
  const std::size_t picture = textured.add_view(testing_support::png_file(8, 2));
  textured.doc["images"] = Json::array({Json{{"bufferView", picture}, {"mimeType", "image/png"}}});
  GltfBuilder past_chunk = GltfBuilder::triangle();
  // The first view now claims 4096 bytes whatever the builder put into the binary chunk. The check
  // has to answer the same about it whether it works from the uploaded bytes or from the stored
  // file.
  past_chunk.doc["bufferViews"][0]["byteLength"] = 4096;
  // Asked for with 3 << 20 = 3,145,728 bytes, to have a large file next to the small ones.
  std::string padded = testing_support::large_triangle_glb(3 << 20);
  struct Case {
    std::string name, kind, bytes;
  } cases[] = {
      {"triangle.glb", "model", testing_support::triangle_glb()},
      {"padded.glb", "model", padded},
      {"textured.glb", "model", textured.glb()},
      {"avatar.vrm", "avatar_model", asset_validation::testing::vrm_avatar().glb()},
      {"wave.vrma", "avatar_motion", asset_validation::testing::vrma_motion(1.5f).glb()},
      {"text.gltf", "model", GltfBuilder::triangle().gltf_text()},
      {"past.glb", "model", past_chunk.glb()},
      {"broken.glb", "model", asset_validation::testing::raw_glb("{\"asset\":", std::string(8, '\0'))},
      {"header.glb", "model", "glTF" + std::string(40, '\x01')},
      {"outside.glb", "model", testing_support::external_buffer_model().glb},
      {"tree.png", "image", testing_support::png_file()},
      {"wide.png", "texture", testing_support::png_file(1024, 16)},
      {"torn.png", "image", testing_support::png_file().substr(0, 40)},
      {"song.ogg", "audio", testing_support::ogg_file()},
      {"vignette", "effect", testing_support::effect_package_file()},
      {"mesh.bin", "gltf_dependency", std::string(2 << 20, '\x07')},
  };
  // The stored record as both roads leave it, apart from what names it.
  const auto outcome = [&](const std::string& id, const Result<Json, CodeMessageError>& reply) {
    // Two uploads of the same bytes differ in id, in creation time and in the path made from the
    // id. With these removed, whatever still differs comes from the way the completion was worked
    // out.
    Json kept = record(id);
    for (const char* member : {"id", "path", "created_at"}) kept.erase(member);
    // A refusal is turned into its text, so accepted and refused files go through the same
    // comparison. Only an accepted reply is an object with members to remove, among them the URLs
    // that contain the id.
    Json shown_reply = reply ? *reply : Json(reply.error().to_string());
    if (shown_reply.is_object())
      for (const char* member : {"id", "created_at", "url", "content_url"}) shown_reply.erase(member);
    return support::to_compact_json(Json{{"record", kept}, {"reply", shown_reply}});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The MIME type follows the kind, and for models the name as well: ".gltf" is the text form.
    // It has to fit the kind, because an intent with a mismatched pair is refused before any bytes
    // are sent.
    const std::string mime = c.kind == "image" || c.kind == "texture" ? "image/png"
                             : c.kind == "audio"                       ? "audio/ogg"
                             : c.kind == "effect"                      ? "application/vnd.vornakel.effect+zip"
                             : c.kind == "gltf_dependency"             ? "application/octet-stream"
                             : c.name.ends_with(".gltf")               ? "model/gltf+json"
                                                                       : "model/gltf-binary";
    const std::string known = upload(c.name, c.kind, mime, c.bytes);
    // This is what the session remembers of the file it has just written. Without it the first
    // completion would take the same road as the second, and the comparison would prove nothing.
    ASSERT_TRUE(session_.uploaded_file);
    const auto known_reply = request("POST", "/api/assets/" + known + "/complete", Json::object());
    // A second upload of the same bytes, completed only after the session has been replaced by a
    // newly opened one. The order matters: the upload must be committed before the project is
    // opened again, and the completion must come after.
    const std::string unknown = upload(c.name, c.kind, mime, c.bytes);
    session_ = open_project_session(session_.root).value();  // as another window would see it
    const auto unknown_reply = request("POST", "/api/assets/" + unknown + "/complete", Json::object());
    EXPECT_EQ(outcome(known, known_reply), outcome(unknown, unknown_reply));
    // The comparison above would also hold if both roads gave the same wrong hash, so the large
    // file is measured against a hash worked out here.
    if (c.bytes == padded) { EXPECT_EQ(record(known)["content_hash"], support::sha256_hex(padded)); }
  }
}

// A file changed outside the program between the raw upload and the completion (same length,
// its times put back) is checked and hashed as it is then: the outcome worked out from the
// uploaded bytes no longer speaks for it.
TEST_F(AssetApi, CompletionChecksAndHashesAFileChangedSinceItsUpload) {
  const std::string model = testing_support::large_triangle_glb(1 << 20);
  std::string past_the_views = model;
  // Only the last byte changes and the length stays, so the completion succeeds and the difference
  // shows in the hash alone.
  past_the_views[past_the_views.size() - 1] = '\x7f';  // the check sees no difference
  const std::string picture = testing_support::png_file(512, 512);
  std::string torn_picture = picture;
  // A PNG begins with an 8-byte signature. The next 8 bytes are the length and type of its first
  // chunk, and zeros there make the picture unreadable while the file keeps its length.
  torn_picture.replace(8, 8, std::string(8, '\0'));
  struct Case {
    // `first` is what gets uploaded and `second` is what lies in the file at completion. An empty
    // `refusal` means that the completion is expected to succeed.
    std::string name, kind, mime, first, second, refusal;
  } cases[] = {
      {"m.glb", "model", "model/gltf-binary", model, past_the_views, ""},
      {"p.png", "image", "image/png", picture, torn_picture, "invalid_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = upload(c.name, c.kind, c.mime, c.first);
    const fs::path file = session_.root / record(id)["path"].get<std::string>();
    // Taken before the overwrite, for the times that are put back afterwards.
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
      // Opening for both reading and writing keeps the file from being emptied, so the same file
      // is overwritten in place. The stream is a temporary and closes at the end of the statement:
      // the bytes are written before the times are put back, and no later write can move them
      // again.
      std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out)
          .write(c.second.data(), static_cast<std::streamsize>(c.second.size()));
    }
    // Access time first, then modification time, the order utimensat expects. The call cannot set
    // the time of the last status change, so that one still moves although length and modification
    // time look untouched.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto reply = request("POST", "/api/assets/" + id + "/complete", Json::object());
    if (!c.refusal.empty()) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().code, c.refusal);
      // A refused check must not move the record on. The hash comparison below applies only to a
      // file that was accepted, hence the `continue`.
      EXPECT_EQ(record(id)["status"], "uploading");
      continue;
    }
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ((*reply)["status"], "ready");
    // The hash must be that of the bytes now in the file, not the one worked out while `first` was
    // being uploaded.
    EXPECT_EQ(record(id)["content_hash"], support::sha256_hex(c.second));
  }
}

// Each case uploads a model naming one URI and completes it with a dependency map that does not
// fit. The answer must give the exact reason, and the state and the files must stay as they were
// after the upload. The end of the test shows that the same mesh can still be used.
TEST_F(AssetApi, RefusedDependenciesChangeNothing) {
  const auto model = testing_support::external_buffer_model();
  // Four possible dependencies, of which only `mesh` can serve. `picture` is of the wrong kind for
  // a buffer, `pending` was never completed and `revoked` is ready but withdrawn. The last two get
  // the same answer as an id that does not exist.
  const std::string mesh = uploaded("mesh.bin", "gltf_dependency", "application/octet-stream", model.bin);
  const std::string picture = uploaded("p.png", "image", "image/png", testing_support::png_file());
  const std::string pending = upload("late.bin", "gltf_dependency", "application/octet-stream", model.bin);
  const std::string revoked = uploaded("old.bin", "gltf_dependency", "application/octet-stream", model.bin);
  ok("PATCH", "/api/assets/" + revoked, Json{{"revoked", true}});
  Json many = Json::object();
  // All 257 entries name a good mesh. The answer is the one for a malformed map and not the one
  // about unused dependencies, so the number of entries is judged before their use.
  for (int i = 0; i < 257; ++i) many["m" + std::to_string(i)] = mesh;
  struct Case {
    std::string uri;
    Json dependencies;
    std::string answer;
  };
  const std::string outside = "external_gltf_uri: モデルの外部URLやプロジェクト外参照は使用できません。";
  const std::string not_found = "not_found: 指定したローカルデータがありません。";
  // The first six URIs are refused for their form even where the map has an entry for exactly that
  // text. Those after them use the plain "mesh.bin", so what is wrong there is the map: no entry,
  // a value that is no id, an extra entry, or an asset that cannot serve.
  const std::vector<Case> cases = {
      {"https://example.com/mesh.bin", Json::object(), "invalid_request: glTF依存ファイルには相対ファイル名だけを使用してください。"},
      {"/mesh.bin", Json{{"/mesh.bin", mesh}}, "invalid_request: glTF依存ファイルには相対ファイル名だけを使用してください。"},
      {"../mesh.bin", Json{{"../mesh.bin", mesh}}, outside},
      {"a\\mesh.bin", Json{{"a\\mesh.bin", mesh}}, outside},
      {"a//mesh.bin", Json{{"a//mesh.bin", mesh}}, outside},
      {"./mesh.bin", Json{{"./mesh.bin", mesh}}, outside},
      {"mesh.bin", Json::object(), "external_gltf_uri: 依存素材「mesh.bin」を指定してください。"},
      {"mesh.bin", Json{{"mesh.bin", 5}}, "external_gltf_uri: 依存素材「mesh.bin」を指定してください。"},
      {"mesh.bin", Json{{"mesh.bin", mesh}, {"other.bin", mesh}}, "invalid_request: 使用されていない依存素材が指定されています。"},
      {"mesh.bin", Json{{"mesh.bin", picture}}, "invalid_request: bufferの依存素材の種類が不正です。"},
      {"mesh.bin", Json{{"mesh.bin", pending}}, not_found},
      {"mesh.bin", Json{{"mesh.bin", revoked}}, not_found},
      {"mesh.bin", Json{{"mesh.bin", "asset_none"}}, not_found},
      {"mesh.bin", "mesh.bin", "invalid_request: 依存素材の対応表が不正です。"},
      {"mesh.bin", many, "invalid_request: 依存素材の対応表が不正です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " " + c.dependencies.dump());
    // The model is built anew for each case with the URI under test, and without the external
    // picture, so one reference decides the answer.
    const std::string id = upload("m.glb", "model", "model/gltf-binary", testing_support::external_buffer_model(false, c.uri).glb);
    // Taken after the upload, which changes the project by itself. Only what the refused
    // completion does is measured.
    const auto files = folder_snapshot(session_.root);
    const ProjectState state = session_.state;
    EXPECT_EQ(shown(request("POST", "/api/assets/" + id + "/complete", Json{{"dependencies", c.dependencies}})), c.answer);
    EXPECT_TRUE(project_states_equal(session_.state, state));
    EXPECT_EQ(folder_snapshot(session_.root), files);
  }
  // A model without external references, and a kind that takes no dependencies.
  const std::string plain = upload("plain.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  EXPECT_EQ(shown(request("POST", "/api/assets/" + plain + "/complete", Json{{"dependencies", Json{{"mesh.bin", mesh}}}})),
            "invalid_request: 使用されていない依存素材が指定されています。");
  const std::string image = upload("q.png", "image", "image/png", testing_support::png_file());
  EXPECT_EQ(shown(request("POST", "/api/assets/" + image + "/complete", Json{{"dependencies", Json{{"a", mesh}}}})),
            "invalid_request: この素材には依存素材を指定できません。");
  // After all that, the glTF text form completes as compact JSON with the buffer embedded.
  const std::string text = upload("m.gltf", "model", "model/gltf+json", model.gltf_text);
  EXPECT_EQ(ok("POST", "/api/assets/" + text + "/complete", Json{{"dependencies", Json{{"mesh.bin", mesh}}}})["status"], "ready");
  const Json stored = support::parse_json_text(stored_file(text)).value();
  EXPECT_EQ(stored["buffers"][0]["uri"], "data:application/octet-stream;base64," + support::base64_encode(model.bin));
  // Parsing the stored text and writing it compactly again must give the same bytes, which shows
  // that the completion stored compact JSON and not the uploaded layout.
  EXPECT_EQ(stored_file(text), support::to_compact_json(stored));
}

// Draft edits that change what the document names, and edits that do not, each followed by its
// commit: manifest.json always lists what a walk of the stored document finds.
TEST_F(AssetApi, DraftEditsKeepTheManifestInStep) {
  const std::string model = uploaded("m.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  const std::string other = uploaded("n.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  const std::string commands =
      "/api/worlds/" + open_project_world_id(session_).value() + "/drafts/" + session_.state.active_draft_id + "/commands";
  // Gives each command its own operation id, "op1", "op2" and so on.
  int next = 0;
  // Sends one command and returns the manifest as it stands after the commit. Undo and redo pass
  // no operations, and their payload stays an empty object.
  auto command = [&](const std::string& type, const std::string& operations) {
    Json body{{"operation_id", "op" + std::to_string(++next)}, {"type", type}, {"payload", Json::object()}};
    if (!operations.empty()) body["payload"]["operations"] = support::parse_json_text(operations).value();
    ok("POST", commands, body);
    return testing_support::file_text(session_.root / "manifest.json");
  };
  // The ids are placed between the quotes as they are, so this works for ids that need no JSON
  // escaping.
  auto set_model = [](const std::string& object, const std::string& asset) {
    return R"([{"type":"object.set_component","target_object_id":")" + object +
           R"(","component":"model","value":{"asset_id":")" + asset + R"("}}])";
  };
  const std::string rename = R"([{"type":"object.rename","target_object_id":"object.floor","name":"x"}])";
  // The manifest after a rename, which names no asset, is the baseline. It must differ once a
  // model is placed, or the agreement checks that follow could pass on a manifest that never
  // changes.
  const std::string none = command("edit.batch", rename);
  testing_support::expect_files_agree(session_.root);
  const std::string one = command("edit.batch", set_model("object.floor", model));
  EXPECT_NE(one, none);
  struct Step {
    std::string type, operations;
  };
  // The steps build on one another, starting with the floor showing `model`. The light takes
  // `model` as well, the floor changes to `other`, undo returns it to `model` and redo to `other`.
  // The floor is then deleted, brought back by undo and duplicated. The order cannot be changed
  // freely: duplicating the floor needs the undo before it.
  const Step steps[] = {
      {"edit.batch", rename},
      {"edit.batch", set_model("object.light", model)},
      {"edit.batch", set_model("object.floor", other)},
      {"edit.undo", ""},
      {"edit.redo", ""},
      {"edit.batch", R"([{"type":"object.delete","target_object_id":"object.floor"}])"},
      {"edit.undo", ""},
      {"edit.batch", R"([{"type":"object.duplicate","target_object_id":"object.floor"}])"},
      {"edit.batch", rename},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.type + " " + step.operations);
    command(step.type, step.operations);
    testing_support::expect_files_agree(session_.root);
  }
}

// Sends intents, raw uploads and completions that must be refused, and holds the answer, the state
// in memory and the project folder against what they were. The last part turns to files that are
// wrong on disk: a link, bytes of the wrong kind and a file that has vanished.
TEST_F(AssetApi, RefusedUploadStepsChangeNothing) {
  const std::string png = testing_support::png_file();
  // A valid intent from which each bad one is made by altering or removing a member, so that the
  // member under test is what the answer is about.
  const Json intent{{"name", "a.png"}, {"kind", "image"}, {"mime_type", "image/png"}, {"size", std::uint64_t{png.size()}}};
  // Returns a copy of the intent with one member replaced, or removed when the value is a
  // discarded one. A null would not do as the sign for removal, since it is itself a value that a
  // request can carry.
  const auto with = [&](std::string_view key, Json value) {
    Json body = intent;
    if (value.is_discarded()) body.erase(std::string(key));
    else body[std::string(key)] = std::move(value);
    return body;
  };
  const Json gone = Json(Json::value_t::discarded);
  const std::string size_message = "invalid_request: 素材は0バイトより大きく96MiB以下にしてください。";
  // Two records in different stages: `waiting` has its bytes, while `never_put` has only its
  // intent. An upload of the wrong length must be refused for both, and completing `never_put`
  // must ask for the file first.
  const std::string waiting = upload("w.png", "image", "image/png", png);
  const std::string never_put = ok("POST", "/api/assets/upload-intents", intent)["id"];
  const std::string longer = png + "x", shorter = png.substr(1);
  struct Case {
    std::string method, path;
    Json body;
    // Points at the raw bytes to send, or is null for a request without any. The strings stay
    // owned by the test, so they must outlive the table.
    const std::string* bytes;
    std::string answer;
  };
  const std::string intents = "/api/assets/upload-intents";
  // The numbers lie just past the limits: 201 characters for a name of at most 200, 100663297
  // bytes for 96 MiB (100663296), and 16777217 for the 16 MiB allowed to a motion. A size of 10.0
  // is refused although its value would fit, because the size must be an integer. The last three
  // paths fail in decoding, each with its own message.
  const std::vector<Case> cases = {
      {"POST", intents, with("name", gone), nullptr, "invalid_request: nameは1〜200文字で指定してください。"},
      {"POST", intents, with("name", std::string(201, 'a')), nullptr, "invalid_request: nameは1〜200文字で指定してください。"},
      {"POST", intents, with("name", " \t"), nullptr, "invalid_request: nameは1〜200文字で指定してください。"},
      {"POST", intents, with("kind", 5), nullptr, "invalid_request: 素材の種別が必要です。"},
      {"POST", intents, with("mime_type", gone), nullptr, "invalid_request: 素材の形式が必要です。"},
      {"POST", intents, with("mime_type", "model/gltf-binary"), nullptr, "invalid_request: 素材の種類とファイル形式が対応していません。"},
      {"POST", intents, with("kind", "sculpture"), nullptr, "invalid_request: 素材の種類とファイル形式が対応していません。"},
      {"POST", intents, with("size", 10.0), nullptr, size_message},
      {"POST", intents, with("size", -1), nullptr, size_message},
      {"POST", intents, with("size", "10"), nullptr, size_message},
      {"POST", intents, with("size", 0), nullptr, size_message},
      {"POST", intents, with("size", 100663297), nullptr, size_message},
      {"POST", intents, Json{{"name", "m"}, {"kind", "avatar_motion"}, {"mime_type", "application/vrma"}, {"size", 16777217}},
       nullptr, "invalid_request: モーション素材は16MiB以下にしてください。"},
      {"PUT", "/api/assets/" + waiting + "/upload", nullptr, &longer, "invalid_request: ファイルサイズが登録時と異なります。"},
      {"PUT", "/api/assets/" + never_put + "/upload", nullptr, &shorter, "invalid_request: ファイルサイズが登録時と異なります。"},
      {"PUT", "/api/assets/" + waiting + "/upload", nullptr, nullptr, "invalid_request: 素材ファイルがありません。"},
      {"PUT", "/api/assets/asset_none/upload", nullptr, &png, "not_found: 指定したローカルデータがありません。"},
      {"POST", "/api/assets/" + never_put + "/complete", nullptr, nullptr, "invalid_request: 先に素材ファイルを登録してください。"},
      {"POST", "/api/assets/asset_none/complete", nullptr, nullptr, "not_found: 指定したローカルデータがありません。"},
      {"PUT", "/api/assets/%zz/upload", nullptr, &png, "invalid_request: パスが不正です。"},
      {"PUT", "/api/assets/a%2/upload", nullptr, &png, "invalid_request: パスのエンコードが不正です。"},
      {"POST", "/api/assets/%ff/complete", nullptr, nullptr, "invalid_request: パスはUTF-8で指定してください。"},
  };
  // Taken once the two records exist, and compared after each case, so the first refused request
  // that leaves a trace is the one named in the failure.
  const auto files = folder_snapshot(session_.root);
  const ProjectState state = session_.state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body.dump());
    EXPECT_EQ(shown(request(c.method, c.path, c.body, c.bytes)), c.answer);
    EXPECT_TRUE(project_states_equal(session_.state, state));
    EXPECT_EQ(folder_snapshot(session_.root), files);
  }
  // A link put where the upload goes is never written through.
  const std::string linked = ok("POST", "/api/assets/upload-intents", intent)["id"];
  temp_.write("outside.png", "mine");
  // The link stands exactly where the record says the upload belongs and leads out of the project.
  // Writing through it would replace "mine", and recording a hash would claim bytes that were
  // never stored.
  fs::create_symlink(temp_.path() / "outside.png", session_.root / record(linked)["path"].get<std::string>());
  EXPECT_EQ(request("PUT", "/api/assets/" + linked + "/upload", nullptr, &png).error().code, "unsafe_path");
  EXPECT_EQ(temp_.read("outside.png"), "mine");
  EXPECT_FALSE(record(linked).contains("content_hash"));
  // Bytes that fail their kind's check leave the record uploading and its file as it was.
  // A picture sent as a model is named as no model at all; a broken glTF text keeps the reader's
  // words, which say where it broke.
  const std::string not_a_model = upload("fake.glb", "model", "model/gltf-binary", png);
  // The text is ten characters long, the leading blank included, and ends right after the colon.
  // That is the column 10 the answer reports.
  const std::string broken_text = upload("broken.gltf", "model", "model/gltf+json", " {\"asset\":");
  const auto before = folder_snapshot(session_.root);
  EXPECT_EQ(shown(request("POST", "/api/assets/" + not_a_model + "/complete", Json::object())),
            "invalid_json: モデル素材がGLB/glTFファイルではありません。");
  EXPECT_EQ(shown(request("POST", "/api/assets/" + broken_text + "/complete", Json::object())),
            "invalid_json: EOF while parsing a value at line 1 column 10");
  EXPECT_EQ(record(not_a_model)["status"], "uploading");
  EXPECT_EQ(folder_snapshot(session_.root), before);
  // The uploaded file gone before the completion: the answer names it.
  const std::string vanished = upload("v.png", "image", "image/png", png);
  // Copied before the file goes, because the answer has to contain this very path.
  const std::string vanished_path = record(vanished)["path"].get<std::string>();
  fs::remove(session_.root / vanished_path);
  EXPECT_EQ(shown(request("POST", "/api/assets/" + vanished + "/complete", Json::object())),
            "io_error: 素材ファイル「" + vanished_path + "」が見つかりません。");
}

// Calls the intent function directly on a plain JSON object of records, without a project, so two
// thousand records cost no commits.
TEST(AssetUploadIntent, LimitsOfSizeAndCount) {
  Json assets = Json::object();
  const auto intent = [&](std::string_view kind, std::string_view mime, std::uint64_t size) {
    return create_asset_upload_intent(assets, Json{{"name", "x"}, {"kind", kind}, {"mime_type", mime}, {"size", size}});
  };
  // Both sizes lie exactly on their limit, 16 MiB for a motion and 96 MiB otherwise, and are
  // accepted. One byte more is refused in the test above.
  EXPECT_TRUE(intent("avatar_motion", "application/vrma", 16777216));
  EXPECT_TRUE(intent("model", "model/gltf-binary", 100663296));
  // The two accepted intents are already in the map, so the loop adds filler_2 to filler_1998 and
  // stops at 1999 records. The next intent makes it 2000, and the one after that is refused
  // without adding anything.
  for (std::size_t i = assets.size(); i < 1999; ++i) assets["filler_" + std::to_string(i)] = Json{{"status", "uploading"}};
  EXPECT_TRUE(intent("image", "image/png", 1));
  EXPECT_EQ(assets.size(), 2000u);
  const auto refused = intent("image", "image/png", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "invalid_request: 素材は2,000件までです。");
  EXPECT_EQ(assets.size(), 2000u);
  // Extensions come from the trimmed name; hidden-file names and long or odd ones get "bin".
  assets = Json::object();
  // An extension is kept up to twelve letters: "abcdefghijkl" stays and the thirteen of
  // "abcdefghijklm" become "bin". So do a hyphen, an empty ending and a name whose only dot comes
  // first.
  for (const auto& [name, extension] : std::vector<std::pair<std::string, std::string>>{
           {" Tree.PNG ", "png"}, {".hidden", "bin"}, {"song", "bin"}, {"a.tar-gz", "bin"},
           {"a.abcdefghijklm", "bin"}, {"a.abcdefghijkl", "abcdefghijkl"}, {"a.", "bin"}}) {
    const auto reply = create_asset_upload_intent(assets, Json{{"name", name}, {"kind", "image"}, {"mime_type", "image/png"}, {"size", 1}});
    ASSERT_TRUE(reply);
    const std::string id = (*reply)["id"];
    EXPECT_EQ(assets[id]["path"], "assets/" + id + "." + extension) << name;
  }
}

// Completion writes its final file before the commit: every changing file call failing in
// turn either fails the request with the state and files as before (the uploaded file intact,
// no new file left) and a retry completes, or succeeds with the embedded model in place.
TEST(AssetUploadFaults, CompletionIsAtomic) {
  TempFolder temp;
  const auto model = testing_support::external_buffer_model();
  // One round in its own project: upload, complete with the layer armed, then check what is left.
  // The folder name carries the call number, and the counting round adds "c", so "p0c" and "p0" do
  // not collide. Returns the number of changing calls seen during the completion.
  auto run = [&](std::uint64_t fault_at, bool count_only) -> std::uint64_t {
    AssetRequests api{
        create_project_session(temp.path() / ("p" + std::to_string(fault_at) + (count_only ? "c" : "")), "素材").value()};
    ProjectSession& session = api.session_;
    const std::string mesh = api.uploaded("m.bin", "gltf_dependency", "application/octet-stream", model.bin);
    const std::string chair = api.upload("m.glb", "model", "model/gltf-binary", model.glb);
    const Json completion{{"dependencies", Json{{"mesh.bin", mesh}}}};
    // The uploads are finished and the layer is not armed yet, so neither the snapshot nor the
    // count includes them.
    const auto files = folder_snapshot(session.root);
    const ProjectState state = session.state;
    std::uint64_t calls = 0;
    Result<Json, CodeMessageError> reply;
    {
      testing_support::FileFaultScope faults(count_only ? testing_support::FaultAction::count : testing_support::FaultAction::fail,
                                             fault_at);
      reply = api.request("POST", "/api/assets/" + chair + "/complete", completion);
      // Disarmed by hand to get the count, and before the checks, whose own requests would
      // otherwise be counted or made to fail. The scope disarms again when it ends, which changes
      // nothing.
      calls = testing_support::disarm_file_faults();
    }
    if (!reply) {
      EXPECT_TRUE(project_states_equal(session.state, state)) << fault_at;
      EXPECT_EQ(folder_snapshot(session.root), files) << fault_at;
      // The retry runs in the same session with the layer off. It succeeds only if the failed
      // attempt left the record "uploading" and the uploaded file in its place.
      reply = api.request("POST", "/api/assets/" + chair + "/complete", completion);
      EXPECT_TRUE(reply) << fault_at << ": " << reply.error().to_string();
    }
    // The next request completes a commit whose journal was written.
    EXPECT_TRUE(api.request("GET", "/api/assets/" + chair)) << fault_at;
    const Json stored = session.state.assets[chair];
    EXPECT_EQ(stored["status"], "ready") << fault_at;
    const std::string bytes = testing_support::file_text(session.root / stored["path"].get<std::string>());
    EXPECT_EQ(support::sha256_hex(bytes), stored["content_hash"]) << fault_at;
    // A replaced file that the cleanup after the commit failed to remove goes with the next open.
    EXPECT_TRUE(open_project_session(session.root)) << fault_at;
    // The mesh and the finished model. A third file would be the replaced upload or a half-made
    // one that nobody removed.
    EXPECT_EQ(testing_support::folder_snapshot(session.root / "assets").size(), 2u) << fault_at;
    return calls;
  };
  const std::uint64_t calls = run(0, true);
  ASSERT_GT(calls, 5u);
  for (std::uint64_t at = 0; at < calls; ++at) run(at, false);
}

// While another holder has the project lock (a second completion under way), a completion
// answers conflict at once and changes nothing.
TEST_F(AssetApi, CompletionWhileLockedIsRefused) {
  const std::string id = upload("a.png", "image", "image/png", testing_support::png_file());
  // The refusal has to leave the folder exactly like this, the uploaded file included.
  const auto files = folder_snapshot(session_.root);
  {
    // Held until the end of this block. The same completion is refused inside it and succeeds
    // right after it, so the refusal depends on the lock alone and spoils nothing.
    auto lock = lock_project_folder(session_.root);
    ASSERT_TRUE(lock);
    EXPECT_EQ(shown(request("POST", "/api/assets/" + id + "/complete", Json::object())),
              "conflict: 別のウィンドウがこのプロジェクトを保存しています。再試行してください。");
  }
  EXPECT_EQ(folder_snapshot(session_.root), files);
  EXPECT_EQ(ok("POST", "/api/assets/" + id + "/complete", Json::object())["status"], "ready");
}

}  // namespace
}  // namespace vornakel::local_authoring

namespace vornakel::local_authoring {
namespace {

// An edit is taken whole or not at all: one bad member refuses the request before any good one is
// applied. The second half follows how edits register folders and what revoking does to the view.
TEST_F(AssetApi, EditingChecksEveryMemberFirst) {
  const std::string id = uploaded("a.png", "image", "image/png", testing_support::png_file());
  const std::string path = "/api/assets/" + id;
  const std::string not_editable = "invalid_request: 変更できない素材項目が含まれています。";
  // 31 tags and a tag of 51 characters are each too many, and a blank tag or one that is no text
  // is refused too. The last body pairs a blank name with a valid `shared`, so the state check
  // below would notice if the valid half had been applied.
  const std::vector<std::pair<Json, std::string>> refused = {
      {Json::array(), "invalid_request: 素材の変更内容が不正です。"},
      {Json{{"status", "ready"}}, not_editable},
      {Json{{"tags", Json(std::vector<std::string>(31, "t"))}}, not_editable},
      {Json{{"tags", Json::array({"  "})}}, not_editable},
      {Json{{"tags", Json::array({std::string(51, 't')})}}, not_editable},
      {Json{{"tags", Json::array({5})}}, not_editable},
      {Json{{"hidden", "true"}}, not_editable},
      {Json{{"metadata", Json::array()}}, not_editable},
      {Json{{"folder", 3}}, "invalid_request: フォルダ名が不正です。"},
      {Json{{"folder", "a//b"}}, "invalid_request: フォルダ名が不正です。"},
      {Json{{"name", " "}, {"shared", true}}, "invalid_request: nameは1〜200文字で指定してください。"},
  };
  const ProjectState state = session_.state;
  for (const auto& [body, answer] : refused) {
    EXPECT_EQ(shown(request("PATCH", path, body)), answer) << body.dump();
    EXPECT_TRUE(project_states_equal(session_.state, state));
  }
  // A bad body is reported before an unknown id.
  EXPECT_EQ(shown(request("PATCH", "/api/assets/asset_none", Json{{"status", 1}})), not_editable);
  // An empty object is a valid body, so here nothing hides the unknown id.
  EXPECT_EQ(shown(request("PATCH", "/api/assets/asset_none", Json::object())), "not_found: 指定したローカルデータがありません。");

  // The name keeps its blanks here, unlike at completion, where it is trimmed. The folder "a/b/c"
  // registers its parents "a" and "a/b" as well.
  const Json view = ok("PATCH", path, Json{{"name", " 椅子 "}, {"folder", "a/b/c"}, {"tags", {"木", "家具"}}, {"shared", true}});
  EXPECT_EQ(view["name"], " 椅子 ");
  EXPECT_EQ(session_.state.folders, (std::set<std::string>{"a", "a/b", "a/b/c"}));
  // An edit that names no folder still registers the record's folder.
  session_.state.folders.clear();
  // The record still says "a/b/c" while the project's folder set is empty, and it is committed so.
  // The next edit touches only `shared` and yet brings back all three folders.
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  ok("PATCH", path, Json{{"shared", false}});
  EXPECT_EQ(session_.state.folders.size(), 3u);
  // Moving the asset to the top level adds no folder and removes none: the three stay although
  // nothing lies in them any more.
  ok("PATCH", path, Json{{"folder", ""}, {"revoked", true}});
  EXPECT_EQ(session_.state.folders.size(), 3u);
  EXPECT_EQ(project_asset_views_with_urls(session_.state.assets)[id]["can_use"], false);
}

// Three pictures that differ only in their `hidden` member: unset, true and the text "true". Only
// the boolean keeps an asset out of the list.
TEST_F(AssetApi, ListHidesHiddenAssetsUnlessAsked) {
  const std::string png = testing_support::png_file();
  const std::string shown_id = uploaded("a.png", "image", "image/png", png);
  const std::string hidden = uploaded("b.png", "image", "image/png", png);
  const std::string odd = uploaded("c.png", "image", "image/png", png);
  ok("PATCH", "/api/assets/" + hidden, Json{{"hidden", true}});
  // Written straight into the state, since an edit with "true" as text is refused. The commit then
  // puts it on disk like any other record.
  session_.state.assets[odd]["hidden"] = "true";
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  const auto ids = [&](const std::string& path) {
    std::set<std::string> out;
    for (const Json& view : ok("GET", path)) out.insert(view["id"].get<std::string>());
    return out;
  };
  EXPECT_EQ(ids("/api/assets"), (std::set<std::string>{shown_id, odd}));
  EXPECT_EQ(ids("/api/assets?include_hidden=false"), (std::set<std::string>{shown_id, odd}));
  // The flag is found among other query members, wherever it stands. With "false", or without the
  // flag, the hidden asset stays out.
  EXPECT_EQ(ids("/api/assets?x=1&include_hidden=true&y=2"), (std::set<std::string>{shown_id, hidden, odd}));
  // Hiding concerns the list only: asked for by its id, the asset is still answered.
  EXPECT_EQ(ok("GET", "/api/assets/" + hidden)["hidden"], true);
  // "policy" stands where an asset id would, and must be answered as the policy and not looked up
  // as an asset.
  EXPECT_EQ(ok("GET", "/api/assets/policy"), asset_policy_json());
}

// Sets up three references of different kinds, from the draft, from an avatar set and from a saved
// version, next to one asset that nothing names. The first three deletions must be refused. The
// last one removes both the record and its file.
TEST_F(AssetApi, DeletionRefusesAssetsInUse) {
  const std::string png = testing_support::png_file();
  const std::string used = uploaded("a.png", "image", "image/png", png);
  const std::string motion = uploaded("b.png", "image", "image/png", png);
  const std::string unused = uploaded("c.png", "image", "image/png", png);
  const std::string in_version = uploaded("d.png", "image", "image/png", png);
  const std::string draft = session_.state.active_draft_id;
  // A reference into the session's state. It is good only until the project is opened again below,
  // which is why the later change spells out the whole path anew.
  Json& parameters = session_.state.drafts[draft]["document"]["objects"]["object.floor"]["components"]["material"]["parameters"];
  // One is named only by a saved version, whose document is held as text once the project is
  // opened again.
  parameters["base_color_asset_id"] = in_version;
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  ok("POST", "/api/worlds/" + open_project_world_id(session_).value() + "/versions",
     Json{{"draft_id", draft}, {"draft_revision", session_.state.drafts[draft]["draft_revision"]}});
  session_ = open_project_session(session_.root).value();
  // The draft now names `used` in the place where it named `in_version`, so the saved version is
  // the only thing left that holds on to `in_version`.
  session_.state.drafts[draft]["document"]["objects"]["object.floor"]["components"]["material"]["parameters"]
                       ["base_color_asset_id"] = used;
  // The asset is a picture named where a motion belongs. What counts for the deletion is that
  // something names the id, not whether its kind suits the place.
  session_.state.avatar_sets["set"] = Json{{"id", "set"}, {"motions", {{{"motion_asset_id", motion}}}}};
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  const std::string in_use = "conflict: 下書き・バージョン・部品で使用中の素材です。先に参照を外してください。";
  EXPECT_EQ(shown(request("DELETE", "/api/assets/" + used)), in_use);
  EXPECT_EQ(shown(request("DELETE", "/api/assets/" + motion)), in_use);
  EXPECT_EQ(shown(request("DELETE", "/api/assets/" + in_version)), in_use);
  EXPECT_EQ(shown(request("DELETE", "/api/assets/asset_none")), "not_found: 指定したローカルデータがありません。");
  // Copied before the deletion, since the record that holds the path goes away with it.
  const fs::path file = session_.root / record(unused)["path"].get<std::string>();
  EXPECT_EQ(ok("DELETE", "/api/assets/" + unused), (Json{{"ok", true}}));
  EXPECT_FALSE(session_.state.assets.contains(unused));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(session_.root / record(used)["path"].get<std::string>()));
}

// A version saved from a draft the session knows from its last commit (checked, its texts and
// the asset ids it names held) looks at the assets as they stand at the save: a folder put in
// place of an asset's file is refused whether the draft names the asset itself or through an
// avatar set it chooses, and one that only an earlier version names is no concern of the draft's.
// A copy of such a draft is checked alike.
TEST_F(AssetApi, SavingAVersionLooksAtTheAssetsAsTheyStandNow) {
  const auto [model, other, look, set, world, draft] = models_and_a_set();
  // A copy of the untouched document. Each round changes its own copy of it, so no round inherits
  // a reference from the one before.
  const Json document = session_.state.drafts[draft]["document"];
  // Makes the operation ids, the copy names and the new object names differ from one request to
  // the next.
  int next = 0;
  // One committed batch of operations on the draft. Apart from its visible change, it is what
  // makes the session hold the draft's checked form again.
  const auto edit = [&](const std::string& operations) {
    ok("POST", world + "/drafts/" + draft + "/commands",
       Json{{"operation_id", "op" + std::to_string(++next)},
            {"type", "edit.batch"},
            {"payload", Json{{"operations", support::parse_json_text(operations).value()}}}});
  };
  // The draft's document stored as given, the project opened again and one edit committed: the
  // session then holds what that commit wrote.
  const auto start_from = [&](const Json& changed) {
    session_.state.drafts[draft]["document"] = changed;
    ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
    session_ = open_project_session(session_.root).value();
    edit(R"([{"type":"object.rename","target_object_id":"object.spawn","name":"入口)" + std::to_string(next) + R"("}])");
  };
  // Sends the revision the draft has at this moment, since each edit before the save may have
  // moved it on.
  const auto save = [&] {
    return shown(request("POST", world + "/versions",
                         Json{{"draft_id", draft}, {"draft_revision", session_.state.drafts[draft]["draft_revision"]}}));
  };
  const auto file_of = [&](const std::string& id) { return session_.root / record(id)["path"].get<std::string>(); };
  // The real file waits in the project's root under "away-<id>" while a folder takes its name. The
  // record is not touched, so the check has to look at the disk to notice.
  const auto displace = [&](const std::string& id) {
    fs::rename(file_of(id), session_.root / ("away-" + id));
    fs::create_directory(file_of(id));
  };
  // The folder must go first, because a file cannot be renamed onto a folder.
  const auto put_back = [&](const std::string& id) {
    fs::remove(file_of(id));
    fs::rename(session_.root / ("away-" + id), file_of(id));
  };
  const std::string refused = "unsafe_path: 素材は通常ファイルにしてください。";
  // The returned function keeps its own copy of the id, since it is called long after this lambda
  // has returned.
  const auto placed = [](std::string id) {
    return [id](Json& d) { d["objects"]["object.floor"]["components"]["model"] = Json{{"asset_id", id}}; };
  };
  const struct {
    const char* name;
    std::function<void(Json&)> change;
    std::string displaced;  // the asset whose file a folder stands in for at the save ("" none)
    std::string answer;  // "" a version
  } cases[] = {
      {"placed model", placed(model), "", ""},
      {"placed model, its file a folder", placed(model), model, refused},
      {"placed model, another model's file a folder", placed(model), other, ""},
      {"set chosen in a handout, its model's file a folder",
       [&](Json& d) {
         // The handout names only the set, and the set names `look`. The refusal is expected two
         // steps away from the draft, although no object in the document mentions that asset.
         d["handouts"]["handout.look"] = Json{{"title", "見た目"}, {"body", ""}, {"audience", {{"scope", "gm"}}},
                                              {"look", {{"set_id", set}}}};
       },
       look, refused},
      {"set chosen by a character template, its model's file a folder",
       [&](Json& d) { d["character_templates"]["c"] = Json{{"name", "c"}, {"avatar_set_id", set}}; }, look, refused},
  };
  // A copy of the draft goes through the same check.
  const auto copy = [&] {
    const std::string id = "copy" + std::to_string(++next);
    return shown(request("POST", world + "/draft-copies",
                         Json{{"operation_id", id}, {"name", id}, {"source_draft_id", draft}}));
  };
  for (const auto& c : cases) {
    // Saving a version and copying the draft each start from their own `start_from`, so the second
    // does not profit from what the first left in the session.
    for (const auto& [kind, send] : {std::pair<const char*, std::function<std::string()>>{"version", save}, {"copy", copy}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind);
      Json changed = document;
      c.change(changed);
      start_from(changed);
      if (!c.displaced.empty()) displace(c.displaced);
      const std::string answer = send();
      if (!c.displaced.empty()) put_back(c.displaced);
      // An accepted request is shown as a JSON object and so begins with "{", while a refusal
      // begins with its code. The first character is enough to tell them apart without knowing the
      // ids in the answer.
      if (c.answer.empty())
        EXPECT_EQ(answer.substr(0, 1), "{") << answer;
      else
        EXPECT_EQ(answer, c.answer);
    }
  }
  // A model only a saved version names: the draft has moved on to another since.
  Json changed = document;
  // Saves a version that names `model`, then moves the draft on to `other`. With a folder in place
  // of `model`'s file the save still succeeds, since only the version names it. The same done to
  // `other` is refused, which shows that the check was really made.
  placed(model)(changed);
  start_from(changed);
  EXPECT_EQ(save().substr(0, 1), "{");
  edit(R"([{"type":"object.set_component","target_object_id":"object.floor","component":"model","value":{"asset_id":")" +
       other + R"("}}])");
  displace(model);
  EXPECT_EQ(save().substr(0, 1), "{");
  displace(other);
  EXPECT_EQ(save(), refused);
}

// A whole document saved over a draft the session knows from its last commit is held against
// the assets as they stand, whether what it names lies in the entries the save changed or in
// those it left alike, itself or through an avatar set; references swapped or dropped leave the
// manifest naming what the saved document names.
TEST_F(AssetApi, SavingADocumentOverAKnownDraftLooksAtWhatItNames) {
  const auto [model, other, look, set, world, draft] = models_and_a_set();
  int next = 0;
  // Renames an object that no step looks at, with a number in the name so that the text changes
  // from one step to the next. It commits, which is what makes the draft known to the session.
  const auto edit = [&] {
    ok("POST", world + "/drafts/" + draft + "/commands",
       Json{{"operation_id", "e" + std::to_string(next)}, {"type", "edit.batch"},
            {"payload", {{"operations", Json::array({Json{{"type", "object.rename"}, {"target_object_id", "object.light"},
                                                           {"name", "灯" + std::to_string(next)}}})}}}});
  };
  // Opened and edited: the session holds what that commit wrote.
  session_ = open_project_session(session_.root).value();
  edit();
  const auto file_of = [&](const std::string& id) { return session_.root / record(id)["path"].get<std::string>(); };
  const std::string refused = "unsafe_path: 素材は通常ファイルにしてください。";
  const auto placed = [](std::string id) {
    return [id](Json& d) { d["objects"]["object.floor"]["components"]["model"] = Json{{"asset_id", id}}; };
  };
  // Changes one object's name and nothing else. The entry that names the model, or the set, stays
  // as it was, so a check that looked only at changed entries would pass the displaced file.
  const auto renamed = [&](Json& d) { d["objects"]["object.spawn"]["name"] = "入口" + std::to_string(next); };
  // Builds a change that adds or replaces one handout. An empty `look` object names no set, while
  // `chosen` leads through the set to its model.
  const auto handout = [&](std::string id, Json look) {
    return [id, look](Json& d) {
      d["handouts"][id] = Json{{"title", "見た目"}, {"body", ""}, {"audience", {{"scope", "gm"}}}, {"look", look}};
    };
  };
  const Json chosen{{"set_id", set}};
  // Run in order on one draft. After the swap to `other` nothing names `model`, so its displaced
  // file no longer matters. "handout.b" comes twice because the first attempt is refused and
  // leaves no handout behind. The steps that displace the set's model after that rely on the
  // second attempt.
  const struct {
    const char* name;
    std::function<void(Json&)> change;
    std::string displaced;  // the asset whose file a folder stands in for at the save ("" none)
    std::string answer;     // "" saved
  } steps[] = {
      {"a model placed", placed(model), "", ""},
      {"the model left placed, its file a folder", renamed, model, refused},
      {"the model swapped for another", placed(other), "", ""},
      {"the first model's file a folder once nothing names it", renamed, model, ""},
      {"a handout added", handout("handout.a", Json::object()), "", ""},
      {"a set chosen in a second handout, its model's file a folder", handout("handout.b", chosen), look, refused},
      {"a set chosen in a second handout", handout("handout.b", chosen), "", ""},
      {"the handouts left alike, the set's model's file a folder", renamed, look, refused},
      {"a set chosen by a new character template, its model's file a folder",
       [&](Json& d) { d["character_templates"]["c"] = Json{{"name", "c"}, {"avatar_set_id", set}}; }, look, refused},
      {"a set the project lacks", [](Json& d) { d["character_templates"]["c"] = Json{{"name", "c"}, {"avatar_set_id", "set_none"}}; },
       "", "avatar_set_unavailable: アバターセットがこのプロジェクトにありません。"},
      {"a model the project lacks", placed("asset_none"), "", "asset_unavailable: 素材「asset_none」がプロジェクトにありません。"},
      {"the models dropped", [](Json& d) { d["objects"]["object.floor"]["components"].erase("model"); }, "", ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ++next;
    // The premise of the step: the session must hold the draft as checked, together with its texts
    // and the ids it names. Otherwise the save would not start from a known draft, and the step
    // would test something else.
    ASSERT_TRUE(session_.draft_memory.checked(draft, session_.known_files));
    ASSERT_NE(session_.draft_memory.texts(draft, session_.known_files), nullptr);
    ASSERT_NE(session_.draft_memory.asset_ids(draft, session_.known_files), nullptr);
    Json document = session_.state.drafts[draft]["document"];
    step.change(document);
    if (!step.displaced.empty()) {
      // A single name is enough here, because a step displaces at most one file and puts it back
      // before the next step.
      fs::rename(file_of(step.displaced), session_.root / "away");
      fs::create_directory(file_of(step.displaced));
    }
    // The whole document is sent, not the change, together with the revision it is based on. What
    // differs from the known draft is for the save to find out.
    const std::string answer =
        shown(request("POST", world + "/drafts/" + draft + "/save",
                      Json{{"operation_id", "s" + std::to_string(next)}, {"mode", "update"},
                           {"expected_draft_revision", session_.state.drafts[draft]["draft_revision"]},
                           {"document", document}}));
    // Put back before the files are compared with the project below: a folder in place of an
    // asset's file would spoil that comparison whatever the save did.
    if (!step.displaced.empty()) {
      fs::remove(file_of(step.displaced));
      fs::rename(session_.root / "away", file_of(step.displaced));
    }
    if (step.answer.empty())
      EXPECT_EQ(answer.substr(0, 1), "{") << answer;
    else
      EXPECT_EQ(answer, step.answer);
    testing_support::expect_files_agree(session_.root);
    // A refused save leaves the draft unknown: the next one starts from a committed edit.
    if (!step.answer.empty()) edit();
  }
}

// Follows a model's collision shape from the answer through the commit, the project file and a new
// session, then shows which assets have none to give: a revoked one, one never completed and an
// unknown id.
TEST_F(AssetApi, CollisionOnlyOfUsableModels) {
  const std::string model = uploaded("m.glb", "model", "model/gltf-binary", testing_support::triangle_glb());
  // Uploaded but not completed, so it is not ready and its collision is not found, although its
  // bytes are the same good GLB.
  const std::string avatar = upload("v.glb", "avatar_model", "model/gltf-binary", testing_support::triangle_glb());
  const Json shape = ok("GET", "/api/assets/" + model + "/collision");
  Json tree;
  // The answer may carry the shape as kept text instead of a tree, so it is read through this
  // helper before being asked whether it is an object.
  const auto read = support::json_kept_text_tree(shape["collision"], tree);
  ASSERT_TRUE(read && (*read)->is_object()) << support::to_compact_json(shape);
  // The commit holds a shape as its text from then on, laid out in the file where the tree would
  // stand; a project read again holds the shape as that text too.
  session_.state.assets[model]["metadata"]["collision"] = Json{{"stored", true}};
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  EXPECT_TRUE(support::json_kept_text(session_.state.assets[model]["metadata"]["collision"]));
  const std::string state_file = testing_support::file_text(session_.root / ".vornakel/project.json");
  // Members at ten spaces and the closing brace at eight: the kept text has to be indented for the
  // depth at which it stands in the file, as if the tree had been written there.
  EXPECT_NE(state_file.find("\"collision\": {\n          \"stored\": true\n        },\n"), std::string::npos) << state_file;
  session_ = open_project_session(session_.root).value();
  EXPECT_TRUE(support::json_kept_text(session_.state.assets[model]["metadata"]["collision"]));
  // Compared by value, because one side may hold the shape as text and the other holds it as a
  // tree.
  EXPECT_TRUE(support::json_equal(ok("GET", "/api/assets/" + model + "/collision"), Json{{"collision", {{"stored", true}}}}));
  // The asset's own view is asked only whether there is a shape. The shape itself comes from the
  // separate collision request.
  EXPECT_EQ(ok("GET", "/api/assets/" + model)["metadata"]["collision_available"], true);
  ok("PATCH", "/api/assets/" + model, Json{{"revoked", true}});
  for (const std::string& id : {model, avatar, std::string("asset_none")})
    EXPECT_EQ(shown(request("GET", "/api/assets/" + id + "/collision")), "not_found: 指定したローカルデータがありません。") << id;
}

// The url of an asset's view answers its stored bytes, whole and in Base64, with their MIME type;
// only a usable record's own regular file under assets/ is ever read.
TEST_F(AssetApi, ContentUrlServesTheStoredBytes) {
  const std::string song = testing_support::ogg_file();
  const std::string id = uploaded("song.ogg", "audio", "audio/ogg", song);
  // Taken from the view and not built by hand, so the test asks for the very address that a reader
  // of the list would use.
  const std::string url = project_asset_views_with_urls(session_.state.assets)[id]["url"].get<std::string>();
  ASSERT_EQ(url, "/api/assets/" + id + "/content");
  const Json whole = ok("GET", url);
  EXPECT_EQ(whole["mime_type"], "audio/ogg");
  EXPECT_EQ(whole["size"], song.size());
  // The size counts the stored bytes, not the longer Base64 text, and decoding must give back the
  // song unchanged.
  EXPECT_EQ(support::base64_decode_strict(whole["data"].get<std::string>()), song);

  // A link where the file was is never followed, not even to a file of the project.
  const fs::path stored = session_.root / record(id)["path"].get<std::string>();
  // The file has to go before a link can take its name. The link leads to world.json inside the
  // project, so the refusal does not depend on the target lying outside.
  fs::remove(stored);
  fs::create_symlink(session_.root / "world.json", stored);
  EXPECT_EQ(shown(request("GET", url)), "unsafe_path: シンボリックリンクは使用できません。");
  // Its bytes are on disk, but the record is still "uploading", and it is answered like an id that
  // does not exist.
  const std::string waiting = upload("late.ogg", "audio", "audio/ogg", song);
  for (const std::string& unusable : {waiting, std::string("asset_none")}) {
    EXPECT_EQ(shown(request("GET", "/api/assets/" + unusable + "/content")),
              "not_found: 指定したローカルデータがありません。");
  }
}

// Creates, renames and deletes folders and follows what happens to the items in them. "森林" begins
// with the same character as "森" but is no folder below it, so it shows whether paths are compared
// by whole parts.
TEST_F(AssetApi, FolderChangesCascade) {
  const std::string png = testing_support::png_file();
  const std::string deep = uploaded("a.png", "image", "image/png", png);
  const std::string sibling = uploaded("b.png", "image", "image/png", png);
  ok("PATCH", "/api/assets/" + deep, Json{{"folder", "森/木/枝"}});
  ok("PATCH", "/api/assets/" + sibling, Json{{"folder", "森林"}});
  // Put into the state directly: the set and the prefab share the folder "森/木", so the same rename
  // can be watched on both.
  session_.state.avatar_sets["set"] = Json{{"id", "set"}, {"folder", "森/木"}, {"revision", 4}};
  session_.state.prefabs["p"] = Json{{"id", "p"}, {"folder", "森/木"}};
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  const auto folders = [&](std::vector<std::string> list) { return Json{{"folders", list}}; };
  // Setting the folder "森/木/枝" on an asset registered its parents too. The list comes in the order
  // of its texts, where "/" sorts before "林", so a folder's children precede a sibling with a
  // longer name.
  EXPECT_EQ(ok("GET", "/api/asset-folders"), folders({"森", "森/木", "森/木/枝", "森林"}));

  // A folder cannot be moved below itself, onto itself or onto one that exists, and these three
  // share one message. Renaming a folder that does not exist is answered as not found.
  const struct {
    std::string method;
    Json body;
    std::string answer;
  } refused[] = {
      {"POST", Json{{"path", "森"}}, "conflict: 同じフォルダがあります。"},
      {"POST", Json::object(), "invalid_request: フォルダを指定してください。"},
      {"POST", Json{{"path", ""}}, "invalid_request: フォルダ名が不正です。"},
      {"PATCH", Json{{"path", "森"}, {"new_path", "森/下"}}, "conflict: 同名または配下のフォルダへは移動できません。"},
      {"PATCH", Json{{"path", "森"}, {"new_path", "森林"}}, "conflict: 同名または配下のフォルダへは移動できません。"},
      {"PATCH", Json{{"path", "森"}, {"new_path", "森"}}, "conflict: 同名または配下のフォルダへは移動できません。"},
      {"PATCH", Json{{"path", "森"}}, "invalid_request: 移動先がありません。"},
      {"PATCH", Json{{"path", "海"}, {"new_path", "山"}}, "not_found: 指定したローカルデータがありません。"},
      {"DELETE", Json{{"path", "海"}}, "not_found: 指定したローカルデータがありません。"},
  };
  const auto files = folder_snapshot(session_.root);
  const ProjectState state = session_.state;
  for (const auto& c : refused) {
    EXPECT_EQ(shown(request(c.method, "/api/asset-folders", c.body)), c.answer) << c.method << " " << c.body.dump();
    EXPECT_TRUE(project_states_equal(session_.state, state));
  }
  EXPECT_EQ(folder_snapshot(session_.root), files);

  // Creating "海/浜/砂" creates "海" and "海/浜" with it. The answer is the whole list, not just what
  // was added.
  EXPECT_EQ(ok("POST", "/api/asset-folders", Json{{"path", "海/浜/砂"}}), folders({"森", "森/木", "森/木/枝", "森林", "海", "海/浜", "海/浜/砂"}));
  // Renaming carries what is below; the sibling whose name merely begins alike stays.
  EXPECT_EQ(ok("PATCH", "/api/asset-folders", Json{{"path", "森"}, {"new_path", "山/林"}}),
            folders({"山", "山/林", "山/林/木", "山/林/木/枝", "森林", "海", "海/浜", "海/浜/砂"}));
  // The new path replaces only the front: "森/木/枝" becomes "山/林" followed by "/木/枝".
  EXPECT_EQ(record(deep)["folder"], "山/林/木/枝");
  EXPECT_EQ(record(sibling)["folder"], "森林");
  EXPECT_EQ(session_.state.avatar_sets["set"]["folder"], "山/林/木");
  // The set moved along but its revision stays 4, so a change of folder does not count as an edit
  // of the set. The prefab's record keeps the folder it had.
  EXPECT_EQ(session_.state.avatar_sets["set"]["revision"], 4);
  EXPECT_EQ(session_.state.prefabs["p"]["folder"], "森/木");
  // Deleting moves everything below to the top level.
  EXPECT_EQ(ok("DELETE", "/api/asset-folders", Json{{"path", "山/林"}}), folders({"山", "森林", "海", "海/浜", "海/浜/砂"}));
  // The items leave the deleted folder for the top level, written as empty text. The parent "山"
  // stays, and with "森林" and the three below "海" that makes the five folders counted on disk.
  EXPECT_EQ(record(deep)["folder"], "");
  EXPECT_EQ(session_.state.avatar_sets["set"]["folder"], "");
  EXPECT_EQ(read_project_state_file(session_.root).value().folders.size(), 5u);
}

// Moves assets, avatar sets and prefabs with one request. A list with one bad entry must move
// nothing, and the `moved` count follows the entries given.
TEST_F(AssetApi, MovingItemsIntoAFolder) {
  const std::string png = testing_support::png_file();
  const std::string a = uploaded("a.png", "image", "image/png", png);
  const std::string b = uploaded("b.png", "image", "image/png", png);
  session_.state.avatar_sets["set"] = Json{{"id", "set"}, {"folder", ""}, {"revision", 4}};
  session_.state.prefabs["p"] = Json{{"id", "p"}};
  ASSERT_TRUE(commit_project_transaction(session_.root, session_.state));
  // Builds a list of any length from just two assets by taking turns, so 500 or 501 entries do not
  // need as many uploads.
  const auto items = [&](std::size_t count) {
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(Json{{"kind", "asset"}, {"id", i % 2 == 0 ? a : b}});
    return list;
  };
  const std::string count_message = "invalid_request: 移動する項目は1〜500件で指定してください。";
  // The mixed list begins with an asset and a prefab that could be moved and ends with an unknown
  // kind. The state comparison below shows that the first two were not moved before the third was
  // refused.
  const struct {
    Json body;
    std::string answer;
  } refused[] = {
      {Json{{"items", items(1)}}, "invalid_request: 移動先がありません。"},
      {Json{{"folder", "a//b"}, {"items", items(1)}}, "invalid_request: フォルダ名が不正です。"},
      {Json{{"folder", "x"}}, "invalid_request: 移動する項目を指定してください。"},
      {Json{{"folder", "x"}, {"items", items(501)}}, count_message},
      {Json{{"folder", "x"}, {"items", Json::array()}}, count_message},
      {Json{{"folder", "x"}, {"asset_ids", {5}}}, "not_found: 指定したローカルデータがありません。"},
      {Json{{"folder", "x"}, {"items", {{{"kind", "asset"}, {"id", a}}, {{"kind", "prefab"}, {"id", "p"}}, {{"kind", "scene"}, {"id", "s"}}}}},
       "invalid_request: 対応していない項目の種類です。"},
      {Json{{"folder", "x"}, {"items", {{{"kind", "avatar_set"}, {"id", "none"}}}}}, "not_found: 指定したローカルデータがありません。"},
  };
  const ProjectState state = session_.state;
  for (const auto& c : refused) {
    // The body with 501 items is very long, so a failure message shows only its first 200 bytes.
    EXPECT_EQ(shown(request("POST", "/api/asset-folders/move-assets", c.body)), c.answer) << c.body.dump().substr(0, 200);
    EXPECT_TRUE(project_states_equal(session_.state, state));
  }
  // 500 entries is the largest list accepted. They name only two different assets, yet the answer
  // says 500: entries are counted, not distinct items.
  EXPECT_EQ(ok("POST", "/api/asset-folders/move-assets", Json{{"folder", "x/y"}, {"items", items(500)}}),
            (Json{{"folders", {"x", "x/y"}}, {"moved", 500}}));
  EXPECT_EQ(record(a)["folder"], "x/y");
  // `items` wins over the older `asset_ids`; the top level adds no folder.
  EXPECT_EQ(ok("POST", "/api/asset-folders/move-assets",
               Json{{"folder", ""}, {"asset_ids", {a}}, {"items", {{{"kind", "avatar_set"}, {"id", "set"}}, {{"kind", "prefab"}, {"id", "p"}}}}}),
            (Json{{"folders", {"x", "x/y"}}, {"moved", 2}}));
  // `a` was named only in `asset_ids`, which was passed over because `items` was present, so it
  // stays in "x/y".
  EXPECT_EQ(record(a)["folder"], "x/y");
  EXPECT_EQ(session_.state.avatar_sets["set"]["revision"], 4);
  // The prefab had no folder member before. Moving it to the top level writes an empty one.
  EXPECT_EQ(session_.state.prefabs["p"]["folder"], "");
  // Without `items`, `asset_ids` still works on its own.
  EXPECT_EQ(ok("POST", "/api/asset-folders/move-assets", Json{{"folder", "z"}, {"asset_ids", {b}}})["moved"], 1);
  EXPECT_EQ(record(b)["folder"], "z");
}

}  // namespace
}  // namespace vornakel::local_authoring
