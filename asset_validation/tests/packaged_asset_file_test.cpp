/*
 * Feeds file bytes and a JSON description to check_packaged_asset_bytes and compares the outcome
 * as one string, either ok or the code with its message. The files are built in memory from the
 * glTF builder and the media fixtures, and many are then damaged or described wrongly to reach a
 * certain rule. Further tests cover the licence that is returned, dependency file names, pairs of
 * kind and MIME type, and MIME aliases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "asset_validation/packaged/packaged_asset_file.hpp"
#include "gltf_builder.hpp"
#include "media_fixtures.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation {
namespace {

using testing::GltfBuilder;

// The text holds both code and message, so a row also fails when a refusal keeps its wording but
// changes its code.
std::string outcome(const Result<Json, CodeMessageError>& r) { return r ? "ok" : r.error().to_string(); }

std::string vrm_with_redistribution(bool allowed) {
  GltfBuilder b = testing::vrm_avatar();
  b.doc["extensions"]["VRMC_vrm"]["meta"]["allowRedistribution"] = allowed;
  return b.glb();
}

// VRM 0.x keeps its data under the extension name VRM and states the licence as a name in meta, so
// these files need no VRMC_vrm block. The triangle's extensions are replaced as a whole.
std::string vrm0(const char* licence) {
  GltfBuilder b = GltfBuilder::triangle();
  b.doc["extensions"] = {{"VRM", {{"meta", {{"title", "old"}, {"licenseName", licence}}}}}};
  return b.glb();
}

// The length comes from the range, so zero bytes inside an image or audio file are kept.
std::string as_text(const std::vector<std::uint8_t>& f) { return std::string(f.begin(), f.end()); }

struct Case {
  const char* name;
  Json description;
  std::function<std::string()> file;
  std::string outcome;
};

TEST(PackagedAssetBytes, ChecksEachRule) {
  const Json model = {{"kind", "model"}, {"mime_type", "model/gltf-binary"}};
  const Json gltf_text_model = {{"kind", "model"}, {"mime_type", "model/gltf+json"}};
  const Json avatar = {{"kind", "avatar_model"}, {"mime_type", "application/vrm"}};
  // Byte 4 is the lowest byte of the header's little-endian version. The other three stay as
  // built, so only values up to 255 can be set this way.
  auto glb_version = [](std::uint32_t v) {
    std::string f = GltfBuilder::triangle().glb();
    f[4] = static_cast<char>(v);
    return f;
  };
  // Takes Json and not a string, so a row can pass the number 3 as uri.
  auto text_with_uri = [](Json uri) {
    Json d = GltfBuilder::triangle().doc;
    d["buffers"] = Json::array({Json{{"byteLength", 36}, {"uri", uri}}});
    return support::to_compact_json(d);
  };
  // Several rows pair a valid file with a false description, such as a JPEG called PNG. Aliases
  // are accepted, as audio/mp3 for an MP3 and application/vrm for a GLB, and without a top-level
  // mime_type the one in metadata is used. The length row adds 1 to byte 8, the lowest byte of the
  // GLB's total length. The node that is its own child shows that a refusal from the model check
  // keeps its code invalid_request and is not turned into invalid_archive.
  const std::vector<Case> cases = {
      {"GLB model", model, [] { return GltfBuilder::triangle().glb(); }, "ok"},
      {"GLB version 1", model, [&] { return glb_version(1); }, "invalid_archive: GLBのヘッダーが不正です。"},
      {"GLB length one more than the file", model,
       [] {
         std::string f = GltfBuilder::triangle().glb();
         f[8] = static_cast<char>(f[8] + 1);
         return f;
       },
       "invalid_archive: GLBのヘッダーが不正です。"},
      {"relative buffer file", gltf_text_model, [&] { return text_with_uri("model.bin"); },
       "invalid_archive: 外部URIや相対ファイルを参照するglTFは同梱できません。"},
      {"web address", gltf_text_model, [&] { return text_with_uri("https://example.com/a.bin"); },
       "invalid_archive: 外部URIや相対ファイルを参照するglTFは同梱できません。"},
      {"numeric uri", gltf_text_model, [&] { return text_with_uri(3); },
       "invalid_archive: 外部URIや相対ファイルを参照するglTFは同梱できません。"},
      {"embedded buffer", gltf_text_model, [] { return GltfBuilder::triangle().gltf_text(); }, "ok"},
      {"buffers an object", gltf_text_model,
       [] {
         Json d = GltfBuilder::triangle().doc;
         d["buffers"] = Json::object();
         return support::to_compact_json(d);
       },
       "invalid_archive: glTFのbuffersとimagesは配列にしてください。"},
      {"not JSON", gltf_text_model, [] { return std::string("{"); }, "invalid_archive: glTFのJSONが不正です。"},
      {"glTF 1.0", gltf_text_model, [] { return std::string(R"({"asset":{"version":"1.0"}})"); },
       "invalid_archive: glTF 2.0素材が必要です。"},
      {"model check refusal kept", model,
       [] {
         GltfBuilder b = GltfBuilder::triangle();
         b.doc["nodes"][0]["children"] = {0};
         return b.glb();
       },
       "invalid_request: node階層が循環しています。"},
      {"GLB declared as glTF text", gltf_text_model, [] { return GltfBuilder::triangle().glb(); },
       "invalid_archive: 素材のMIME型が実ファイルの内容と一致しません。"},
      {"unsupported pair", {{"kind", "model"}, {"mime_type", "image/png"}}, [] { return GltfBuilder::triangle().glb(); },
       "invalid_archive: 素材の種別とMIME型が未対応です。"},
      {"octet-stream skips the comparison", {{"kind", "gltf_dependency"}, {"mime_type", "application/octet-stream"}},
       [] { return std::string("abc"); }, "ok"},
      {"glTF buffer", {{"kind", "gltf_dependency"}, {"mime_type", "application/gltf-buffer"}},
       [] { return std::string("abc"); }, "ok"},
      {"JPEG declared as PNG", {{"kind", "image"}, {"mime_type", "image/png"}},
       [] { return as_text(testing::make_jpeg(4, 4)); }, "invalid_archive: 素材のMIME型が実ファイルの内容と一致しません。"},
      {"MP3 declared audio/mp3", {{"kind", "audio"}, {"mime_type", "audio/mp3"}}, [] { return as_text(testing::make_mp3(40)); }, "ok"},
      {"MIME type from metadata", {{"kind", "image"}, {"metadata", {{"mime_type", "image/png"}}}},
       [] { return as_text(testing::make_png(2, 2)); }, "ok"},
      {"VRM allowing redistribution", avatar, [] { return vrm_with_redistribution(true); }, "ok"},
      {"VRM forbidding redistribution", avatar, [] { return vrm_with_redistribution(false); },
       "export_forbidden: 素材内のライセンスが再配布を許可していません。"},
      {"declared licence unlike the file's", {{"kind", "avatar_model"}, {"mime_type", "application/vrm"}, {"license", {{"name", "x"}}}},
       [] { return vrm_with_redistribution(true); }, "invalid_archive: 素材ライセンスが実ファイルの内容と一致しません。"},
      {"VRM 0.x prohibiting redistribution", model, [] { return vrm0("Redistribution_Prohibited"); },
       "export_forbidden: 素材内のライセンスが再配布を許可していません。"},
      {"VRM 0.x under CC0", model, [] { return vrm0("CC0"); }, "ok"},
      {"empty file", {{"kind", "image"}, {"mime_type", "image/png"}}, [] { return std::string(); },
       "invalid_request: 素材の容量が不正です。"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(check_packaged_asset_bytes(c.file(), c.description)), c.outcome) << c.name;
}

TEST(PackagedAssetBytes, DeclaredLicenceMustEqualTheFilesLicence) {
  const std::string file = vrm_with_redistribution(true);
  // Comes from an unchanged avatar while the file was given allowRedistribution true, so the two
  // are equal only while the avatar's own value is true as well.
  const Json meta = testing::vrm_avatar().doc["extensions"]["VRMC_vrm"]["meta"];
  // Here the licence stands under metadata; the mismatch row in the table above has it at the top
  // level.
  Json description = {{"kind", "avatar_model"}, {"mime_type", "model/gltf-binary"}, {"metadata", {{"license", meta}}}};
  auto r = check_packaged_asset_bytes(file, description);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(support::json_equal((*r)["license"], meta));
}

TEST(GltfDependencyName, AcceptsOnlyPlainRelativeNames) {
  // The names of 1024 and 1025 characters show that the limit is inclusive. The last name needs
  // its length of 3 spelled out: built from the literal alone it would end at the zero byte and be
  // just the letter a.
  for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
           {"textures/a.png", true}, {"a b.png", true}, {std::string(1024, 'a'), true},
           {"/a.png", false}, {"\\a.png", false}, {"C:a.png", false}, {"a?.png", false}, {"a#.png", false},
           {"", false}, {std::string(1025, 'a'), false}, {std::string("a\0b", 3), false}}) {
    const auto r = check_gltf_dependency_name(name);
    EXPECT_EQ(r.has_value(), ok) << name;
    if (!r) {
      EXPECT_EQ(r.error().to_string(), "invalid_request: glTF依存ファイルには相対ファイル名だけを使用してください。");
    }
  }
}

TEST(AssetKindMime, RefusesPairsTheTableDoesNotHold) {
  EXPECT_TRUE(check_asset_kind_mime("model", "model/gltf-binary"));
  // Refused as invalid_request here, while check_packaged_asset_bytes reports an unsupported pair
  // as invalid_archive.
  const auto r = check_asset_kind_mime("image", "model/gltf-binary");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "invalid_request: 素材の種類とファイル形式が対応していません。");
}

TEST(CanonicalMime, ReplacesAliasesOnly) {
  // image/png stands for types without an alias, which come back unchanged. The avatar and motion
  // types both become model/gltf-binary, so the result no longer tells them apart.
  for (const auto& [in, out] : std::vector<std::pair<const char*, const char*>>{
           {"audio/mp3", "audio/mpeg"}, {"audio/wave", "audio/wav"}, {"audio/x-wav", "audio/wav"},
           {"application/ogg", "audio/ogg"}, {"application/vrm", "model/gltf-binary"},
           {"application/vrma", "model/gltf-binary"}, {"application/json", "model/gltf+json"}, {"image/png", "image/png"}})
    EXPECT_EQ(canonical_asset_mime_type(in), out);
}

}  // namespace
}  // namespace vornakel::asset_validation
