/*
 * Runs the model check over sample models installed on the system and compares each verdict with
 * an expected text. The verdict helper reduces the result to "ok" or an error message, while
 * embedded rewrites a .gltf so that its external data travels inside the JSON. One list is checked
 * as it lies on disk and a second goes through embedded, which gets the check past external
 * references to the geometry itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "asset_validation/asset_file.hpp"
#include "asset_validation/bytes.hpp"
#include "gltf_builder.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error, so a missing external buffer
// would be inlined as an empty payload.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The model check's verdict: "ok" or the refusal's message.
std::string verdict(const std::string& bytes, const char* kind = "model") {
  auto r = validate_asset_file(Json{{"kind", kind}}, bytes_of(bytes));
  return r ? "ok" : r.error().message;
}

const fs::path kModels = "/usr/share/assimp/models/glTF2";

// The model with its external buffers and images inlined as Base64 data URIs.
std::string embedded(const fs::path& file) {
  Json doc = *support::parse_json_text(read_file(file));
  for (const char* list : {"buffers", "images"}) {
    if (!doc.contains(list)) continue;
    for (Json& entry : doc[list]) {
      const std::string* uri = support::json_string_member(entry, "uri");
      // Entries without a string uri, such as images kept in a buffer view, and those already
      // inlined stay as they are.
      if (!uri || uri->starts_with("data:")) continue;
      const std::string mime = std::string_view(list) == "images" ? "image/png" : "application/octet-stream";
      entry["uri"] = "data:" + mime + ";base64," + support::base64_encode(read_file(file.parent_path() / *uri));
    }
  }
  return support::to_compact_json(doc);
}

// Third-party files as Debian ships them. Files with external buffers or images are refused for
// that alone; the end-to-end comparison with the reference validator embeds them first.
TEST(ReferenceModels, PassOrFailAsExpected) {
  // Stops here if the models are absent; otherwise each file would read as empty and fail with a
  // misleading verdict.
  ASSERT_TRUE(fs::is_directory(kModels)) << "assimp-testmodels is not installed (scripts/setup)";
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"BoxTextured-glTF-Binary/BoxTextured.glb", "ok"},
      {"BoxTextured-glTF-Embedded/BoxTextured.gltf", "ok"},
      {"BoxTextured-glTF/BoxTextured.gltf", "data URIが不正です。"},
      {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "ok"},
      {"BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", "GLB/glTF 2.0の構造が不正です。"},
      {"MissingBin/BoxTextured.gltf", "data URIが不正です。"},
      {"RecursiveNodes/RecursiveNodes.gltf", "node階層が循環しています。"},
      {"simple_skin/simple_skin.gltf", "ok"},
      {"wrongTypes/badArray.gltf", "GLB/glTF 2.0の構造が不正です。"},
      {"wrongTypes/badString.gltf", "GLB/glTF 2.0の構造が不正です。"},
  };
  for (const auto& [file, expected] : cases) EXPECT_EQ(verdict(read_file(kModels / file)), expected) << file;

  // The names are std::string because the loop below reuses one local buffer for the generated
  // ones.
  std::vector<std::pair<std::string, const char*>> inlined = {
      {"BoxTextured-glTF/BoxTextured.gltf", "ok"},
      {"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", "ok"},
      {"IndexOutOfRange/IndexOutOfRange.gltf", "mesh indexが頂点範囲を超えています。"},
      {"IndexOutOfRange/AllIndicesOutOfRange.gltf", "mesh indexが頂点範囲を超えています。"},
  };
  // Adds the files numbered 00 to 15; %02d supplies the leading zero that the file names carry.
  for (int mode = 0; mode < 16; ++mode) {
    char name[96];
    std::snprintf(name, sizeof name, "glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_%02d.gltf", mode);
    inlined.emplace_back(name, "ok");
  }
  for (const auto& [file, expected] : inlined) EXPECT_EQ(verdict(embedded(kModels / file)), expected) << file;
}

}  // namespace
}  // namespace vornakel::asset_validation
