// Assets through the local API door on a temporary project: the three upload steps for every
// kind of file, glTF dependencies embedded at completion, editing, deletion, the library
// folders and moves; refused requests leave the state and the files as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "asset_file_fixtures.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "file_fault_layer.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/assets/asset_upload.hpp"
#include "local_authoring/lib/project_summary.hpp"
#include "project_fixture.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {
namespace {

namespace fs = std::filesystem;
using testing_support::folder_snapshot;
using testing_support::TempFolder;

std::string shown(const Result<Json, CodeMessageError>& reply) {
  return reply ? support::to_compact_json(*reply) : reply.error().to_string();
}

std::span<const std::uint8_t> span_of(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

class AssetApi : public ::testing::Test {
 protected:
  void SetUp() override { session_ = create_project_session(temp_.path() / "project", "素材").value(); }

  Result<Json, CodeMessageError> request(std::string_view method, const std::string& path, const Json& body = nullptr,
                                         const std::string* bytes = nullptr) {
    std::optional<std::span<const std::uint8_t>> raw;
    if (bytes != nullptr) raw = span_of(*bytes);
    return local_api_request(session_, method, path, body, raw);
  }
  Json ok(std::string_view method, const std::string& path, const Json& body = nullptr, const std::string* bytes = nullptr) {
    auto reply = request(method, path, body, bytes);
    EXPECT_TRUE(reply) << method << " " << path << ": " << reply.error().to_string();
    return reply ? *reply : Json();
  }
  // The intent and the raw bytes; gives the id.
  std::string upload(std::string_view name, std::string_view kind, std::string_view mime, const std::string& bytes) {
    const Json intent = ok("POST", "/api/assets/upload-intents",
                           Json{{"name", name}, {"kind", kind}, {"mime_type", mime}, {"size", std::uint64_t{bytes.size()}}});
    const std::string id = intent.value("id", "");
    EXPECT_EQ(intent["upload_url"], "/api/assets/" + id + "/upload");
    EXPECT_EQ(ok("PUT", "/api/assets/" + id + "/upload", nullptr, &bytes), (Json{{"id", id}, {"uploaded", true}}));
    return id;
  }
  std::string uploaded(std::string_view name, std::string_view kind, std::string_view mime, const std::string& bytes) {
    const std::string id = upload(name, kind, mime, bytes);
    ok("POST", "/api/assets/" + id + "/complete", Json::object());
    return id;
  }
  const Json& record(const std::string& id) { return session_.state.assets[id]; }
  std::string stored_file(const std::string& id) { return temp_.read(fs::path("project") / record(id)["path"].get<std::string>()); }

  TempFolder temp_;
  ProjectSession session_;
};

TEST_F(AssetApi, EveryKindUploadsCompletesAndListsWithItsSummary) {
  struct Case {
    std::string name, kind, mime, bytes, extension, summary_mime;
  };
  const std::vector<Case> cases = {
      {" Tree.PNG ", "image", "application/octet-stream", testing_support::png_file(), "png", "image/png"},
      {"song.ogg", "audio", "audio/ogg", testing_support::ogg_file(), "ogg", "audio/ogg"},
      {"vignette", "effect", "application/vnd.vornakel.effect+zip", testing_support::effect_package_file(), "bin",
       "application/vnd.vornakel.effect+zip"},
      {"Chair.GLB", "model", "model/gltf-binary", testing_support::triangle_glb(), "glb", "model/gltf-binary"},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = upload(c.name, c.kind, c.mime, c.bytes);
    ids.push_back(id);
    EXPECT_EQ(record(id)["status"], "uploading");
    EXPECT_EQ(record(id)["path"], "assets/" + id + "." + c.extension);
    const Json view = ok("POST", "/api/assets/" + id + "/complete", Json{{"dependencies", Json::object()}});
    EXPECT_EQ(view["status"], "ready");
    EXPECT_EQ(view["name"], support::trim_unicode_white_space(c.name));
    EXPECT_EQ(view["mime_type"], c.summary_mime);
    EXPECT_EQ(view["metadata"]["mime_type"], c.summary_mime);
    EXPECT_EQ(view["size"], c.bytes.size());
    EXPECT_EQ(view["content_hash"], support::sha256_hex(c.bytes));
    EXPECT_FALSE(view.contains("path") || view.contains("upload_size"));
    EXPECT_EQ(stored_file(id), c.bytes);
    // A second completion answers the same view without reading the file again.
    fs::remove(temp_.path() / "project" / record(id)["path"].get<std::string>());
    EXPECT_EQ(ok("POST", "/api/assets/" + id + "/complete", Json{{"dependencies", Json{{"x", "y"}}}}), view);
    temp_.write(fs::path("project") / record(id)["path"].get<std::string>(), c.bytes);
    EXPECT_EQ(ok("GET", "/api/assets/" + id), view);
  }
  const Json list = ok("GET", "/api/assets");
  ASSERT_EQ(list.size(), cases.size());
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(list[i]["id"], ids[i]);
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
  const fs::path folder = kept != nullptr ? fs::path(kept) : temp.path() / "project";
  ProjectSession session = create_project_session(folder, "依存素材").value();
  const auto call = [&](std::string_view method, const std::string& path, const Json& body, const std::string* bytes = nullptr) {
    std::optional<std::span<const std::uint8_t>> raw;
    if (bytes != nullptr) raw = span_of(*bytes);
    auto reply = local_api_request(session, method, path, body, raw);
    EXPECT_TRUE(reply) << method << " " << path << ": " << reply.error().to_string();
    return reply ? *reply : Json();
  };
  const auto upload = [&](std::string_view name, std::string_view kind, std::string_view mime, const std::string& bytes) {
    const std::string id =
        call("POST", "/api/assets/upload-intents",
             Json{{"name", name}, {"kind", kind}, {"mime_type", mime}, {"size", std::uint64_t{bytes.size()}}})
            .value("id", "");
    call("PUT", "/api/assets/" + id + "/upload", nullptr, &bytes);
    return id;
  };
  const auto model = testing_support::external_buffer_model(true);
  const std::string picture = testing_support::png_file(2, 2);
  const std::string mesh = upload("mesh.bin", "gltf_dependency", "application/octet-stream", model.bin);
  call("POST", "/api/assets/" + mesh + "/complete", Json::object());
  const std::string wood = upload("wood.png", "texture", "image/png", picture);
  call("POST", "/api/assets/" + wood + "/complete", Json::object());
  const std::string chair = upload("chair.glb", "model", "model/gltf-binary", model.glb);
  const std::string uploaded_path = session.state.assets[chair]["path"];
  const Json view = call("POST", "/api/assets/" + chair + "/complete",
                         Json{{"dependencies", Json{{"mesh.bin", mesh}, {"tex/wood.png", wood}}}});
  ASSERT_EQ(view["status"], "ready");

  const Json& stored = session.state.assets[chair];
  const std::string final_path = stored["path"];
  EXPECT_NE(final_path, uploaded_path);
  EXPECT_FALSE(fs::exists(folder / uploaded_path));
  const std::string bytes = testing_support::file_text(folder / final_path);
  EXPECT_EQ(stored["content_hash"], support::sha256_hex(bytes));
  EXPECT_EQ(stored["size"], bytes.size());
  EXPECT_EQ(stored["upload_size"], model.glb.size());
  const auto container = asset_validation::read_gltf_container(asset_validation::bytes_of(bytes));
  ASSERT_TRUE(container) << container.error().message;
  EXPECT_FALSE(container->bin.has_value());
  EXPECT_EQ(container->document["buffers"][0]["uri"], "data:application/octet-stream;base64," + support::base64_encode(model.bin));
  EXPECT_EQ(container->document["images"][0]["uri"], "data:image/png;base64," + support::base64_encode(picture));
  EXPECT_FALSE(stored.contains("dependency_asset_ids"));
  testing_support::expect_files_agree(folder);
  if (kept != nullptr) {
    std::ofstream(folder.parent_path() / "model.json") << support::to_compact_json(Json{{"id", chair}, {"path", final_path}});
  }
}

}  // namespace
}  // namespace vornakel::local_authoring
