/*
 * Runs validate_model_asset on models that are mostly made by GltfBuilder and then altered in one
 * respect. Every test goes through check, which fixes the limits and the flag, and refusal rows go
 * through verdict, which reduces the result to its message. One large table covers the refusals
 * along with near misses that must pass. The other tests read the summary returned for accepted
 * models: counts, durations, clip names, decoded image bytes and the collision shape. Small
 * helpers build sparse accessors and oversized models without oversized files.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "asset_validation/bytes.hpp"
#include "asset_validation/gltf/model_check.hpp"
#include "gltf_builder.hpp"
#include "media_fixtures.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation {
namespace {

using testing::GltfBuilder;

Result<Json, CodeMessageError> check(const std::string& file) {
  // The only call to the validator in these tests, so all of them share the same limits and final
  // flag.
  return validate_model_asset(bytes_of(file), kMaxModelBufferBytes, kMaxModelDataUriBytes, true);
}

// The message of a refusal, or "" when the model passes.
std::string verdict(const std::string& file) {
  auto r = check(file);
  if (r) return "";
  // A non-fatal expectation: a wrong code is reported, and the message is still returned for the
  // row's own comparison.
  EXPECT_EQ(r.error().code, "invalid_request");
  return r.error().message;
}

std::string png_data_uri() {
  // The picture is 2 by 3 pixels, which is where the 2 * 3 * 4 decoded bytes in the summary test
  // come from.
  const auto png = testing::make_png(2, 3);
  return "data:image/png;base64," + support::base64_encode(std::string(png.begin(), png.end()));
}

// The file is a function, so a model is built when its row runs and is gone before the next one.
// An empty message means that the model must pass.
struct Case {
  const char* name;
  std::function<std::string()> file;
  const char* message;
};

GltfBuilder with(std::function<void(GltfBuilder&)> change) {
  GltfBuilder b = GltfBuilder::triangle();
  // The change runs before anything is written out, so edits to the document and to the bytes both
  // reach the file, and the declared buffer length is worked out afterwards.
  change(b);
  return b;
}

std::string glb_with(std::function<void(GltfBuilder&)> change) { return with(std::move(change)).glb(); }
std::string text_with(std::function<void(GltfBuilder&)> change) { return with(std::move(change)).gltf_text(); }

// A sparse SCALAR accessor of `count` elements whose indices are `indices`.
void add_sparse(GltfBuilder& b, std::uint64_t count, const std::vector<std::uint16_t>& indices) {
  // Every listed index gets the value 1.0, and the accessor has no view of its own beneath. The
  // count and the indices are independent, so rows can pass more indices than elements, or
  // repeated, unsorted or out-of-range ones.
  const std::size_t iv = b.add_view(testing::u16s(indices));
  const std::size_t vv = b.add_view(testing::floats(std::vector<float>(indices.size(), 1.0f)));
  Json sparse = {{"count", indices.size()},
                 {"indices", {{"bufferView", iv}, {"componentType", 5123}}},
                 {"values", {{"bufferView", vv}}}};
  b.add_accessor(std::nullopt, 5126, "SCALAR", count, Json{{"sparse", sparse}});
}

// The triangle (a 36-byte chunk) with `buffers` buffers that all take the BIN chunk.
std::string glb_declaring(std::uint64_t byte_length, int buffers = 1) {
  // Writes the buffers array by hand, because glb would replace it with the true length. The chunk
  // has 36 bytes and may exceed the declared length by up to three bytes of padding: 33 passes, 32
  // does not, and 37 claims more than there is.
  GltfBuilder b = GltfBuilder::triangle();
  Json d = b.doc;
  d["buffers"] = Json::array();
  for (int i = 0; i < buffers; ++i) d["buffers"].push_back({{"byteLength", byte_length}});
  std::string json = support::to_compact_json(d);
  while (json.size() % 4) json += ' ';
  return testing::raw_glb(json, b.bin);
}

TEST(ModelCheck, RefusesEachBrokenRuleWithItsMessage) {
  // Unless a row builds its own, the model is the triangle: node 0, mesh 0, accessor 0 and a
  // 36-byte view 0. The coordinate rows patch the buffer but not the accessor's min and max, so
  // they depend on the stored values being read. Floats near 1,000,000 are 0.0625 apart, so
  // 1,000,000.125 is exactly representable and really exceeds the limit. The NaN row patches bytes
  // 4 to 7, the first vertex's y.
  const std::vector<Case> cases = {
      {"plain triangle passes", [] { return GltfBuilder::triangle().glb(); }, ""},
      {"same as text passes", [] { return GltfBuilder::triangle().gltf_text(); }, ""},
      {"GLB version 1", [] { return testing::raw_glb("{}", std::nullopt, 1); }, "GLBの構造が不正です。"},
      {"GLB length beyond the file",
       [] {
         std::string f = GltfBuilder::triangle().glb();
         // Byte 8 is the lowest byte of the total length. That length is a multiple of 4 here, so
         // adding 1 never carries, and the header claims one byte more than the file has.
         f[8] = static_cast<char>(f[8] + 1);
         return f;
       },
       "GLBの構造が不正です。"},
      {"GLB shorter than its header", [] { return std::string("glTF\2\0\0\0", 8); }, "GLBの構造が不正です。"},
      {"bytes past the GLB's length", [] { return GltfBuilder::triangle().glb() + "trailing"; }, ""},
      {"GLB of JSON alone", [] { return testing::raw_glb(R"({"asset":{"version":"2.0"}})", std::nullopt); }, ""},
      {"JSON chunk past the GLB's length",
       [] {
         std::string f = testing::raw_glb("{}  ", std::nullopt);
         // Byte 12 is the lowest byte of the JSON chunk's length. The file is 12 + 8 + 4 = 24
         // bytes long; a length of 8 puts the chunk's end at 28.
         f[12] = 8;
         return f;
       },
       "GLBの構造が不正です。"},
      {"chunk after JSON that is not BIN",
       [] {
         std::string f = GltfBuilder::triangle().glb();
         // The chunk type sits in the four bytes before the 36 bytes of data. Its length and data
         // stay valid, so the refusal is about the absent buffer, not about the structure of the
         // GLB.
         f.replace(f.size() - 36 - 4, 3, "XYZ");
         return f;
       },
       "GLBのbufferがありません。"},
      {"GLB JSON chunk not JSON", [] { return testing::raw_glb("{\"asset\":", std::nullopt); }, "GLBのJSONが不正です。"},
      {"text not JSON", [] { return std::string("{\"asset\": {}} x"); }, "glTFのJSONが不正です。"},
      {"extensionsRequired", [] { return glb_with([](auto& b) { b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"}; }); },
       "GLB/glTF 2.0の構造が不正です。"},
      {"extensionsUsed only", [] { return glb_with([](auto& b) { b.doc["extensionsUsed"] = {"KHR_materials_unlit"}; }); }, ""},
      {"glTF 1.0", [] { return glb_with([](auto& b) { b.doc["asset"]["version"] = "1.0"; }); }, "GLB/glTF 2.0の構造が不正です。"},
      {"index past its array", [] { return glb_with([](auto& b) { b.doc["scenes"][0]["nodes"][0] = 5; }); },
       "GLB/glTF 2.0の構造が不正です。"},
      {"POSITION without min", [] { return glb_with([](auto& b) { b.doc["accessors"][0].erase("min"); }); },
       "GLB/glTF 2.0の構造が不正です。"},
      {"primitive without POSITION",
       [] { return glb_with([](auto& b) { b.doc["meshes"][0]["primitives"][0]["attributes"] = {{"NORMAL", 0}}; }); },
       "GLB/glTF 2.0の構造が不正です。"},
      {"stride 3", [] { return glb_with([](auto& b) { b.doc["bufferViews"][0]["byteStride"] = 3; }); },
       "GLB/glTF 2.0の構造が不正です。"},
      {"stride 8 under FLOAT VEC3", [] { return glb_with([](auto& b) { b.doc["bufferViews"][0]["byteStride"] = 8; }); },
       "accessorがbufferViewの範囲を超えています。"},
      {"accessor without view or sparse", [] { return glb_with([](auto& b) { b.add_accessor(std::nullopt, 5126, "SCALAR", 1); }); },
       "GLB/glTF 2.0の構造が不正です。"},
      {"name of the wrong type", [] { return glb_with([](auto& b) { b.doc["nodes"][0]["name"] = 42; }); },
       "GLB/glTF 2.0の構造が不正です。"},
      {"image with a view but no mimeType",
       [] { return glb_with([](auto& b) { b.doc["images"] = {{{"bufferView", 0}}}; }); }, "GLB/glTF 2.0の構造が不正です。"},
      {"float indices",
       [] {
         return glb_with([](auto& b) {
           // Type and count suit a triangle and the values are whole numbers; the float component
           // type is the single thing wrong.
           b.doc["meshes"][0]["primitives"][0]["indices"] = b.add_accessor(b.add_view(testing::floats({0, 1, 2})), 5126, "SCALAR", 3);
         });
       },
       "GLB/glTF 2.0の構造が不正です。"},
      {"too many nodes",
       [] { return glb_with([](auto& b) { for (int i = 0; i < 10'000; ++i) b.doc["nodes"].push_back(Json::object()); }); },
       "モデルのnode・bone・animation上限を超えています。"},
      {"skin of 257 joints",
       [] {
         return glb_with([](auto& b) {
           // The joints point at 257 newly added nodes, 1 to 257, so each index is valid and
           // distinct and the number of joints is what exceeds the limit.
           Json joints = Json::array();
           for (int i = 0; i < 257; ++i) {
             b.doc["nodes"].push_back(Json::object());
             joints.push_back(i + 1);
           }
           b.doc["skins"] = {{{"joints", joints}}};
         });
       },
       "モデルのnode・bone・animation上限を超えています。"},
      {"buffer without uri in text",
       [] {
         // Serialises the document directly, because gltf_text would put its own data URI into
         // buffers. The two rows after this one do the same.
         GltfBuilder b = GltfBuilder::triangle();
         Json d = b.doc;
         d["buffers"] = {{{"byteLength", b.bin.size()}}};
         return support::to_compact_json(d);
       },
       "GLBのbufferがありません。"},
      {"uri naming a file",
       [] {
         GltfBuilder b = GltfBuilder::triangle();
         Json d = b.doc;
         d["buffers"] = {{{"byteLength", b.bin.size()}, {"uri", "model.bin"}}};
         return support::to_compact_json(d);
       },
       "data URIが不正です。"},
      {"data URI without base64",
       [] {
         GltfBuilder b = GltfBuilder::triangle();
         Json d = b.doc;
         d["buffers"] = {{{"byteLength", b.bin.size()}, {"uri", "data:application/octet-stream,AAAA"}}};
         return support::to_compact_json(d);
       },
       "glTF埋込素材はbase64形式にしてください。"},
      {"non-canonical Base64",
       [] {
         GltfBuilder b;
         // "AB==" decodes to one byte, as declared, but B leaves a nonzero bit among the four that
         // are dropped. The canonical spelling of that byte is "AA==".
         b.doc["buffers"] = {{{"byteLength", 1}, {"uri", "data:;base64,AB=="}}};
         return support::to_compact_json(b.doc);
       },
       "埋込素材のbase64が不正です。"},
      {"Base64 without padding",
       [] {
         GltfBuilder b;
         // "AAA" carries the two bytes declared, so the missing "=" is the only reason to refuse
         // it.
         b.doc["buffers"] = {{{"byteLength", 2}, {"uri", "data:;base64,AAA"}}};
         return support::to_compact_json(b.doc);
       },
       "埋込素材のbase64が不正です。"},
      {"byteLength 3 below the chunk", [] { return glb_declaring(33); }, ""},
      {"byteLength 4 below the chunk", [] { return glb_declaring(32); }, "bufferの実長が宣言と一致しません。"},
      {"byteLength above the chunk", [] { return glb_declaring(37); }, "bufferの実長が宣言と一致しません。"},
      {"two buffers share the chunk", [] { return glb_declaring(36, 2); }, ""},
      {"view past its buffer", [] { return glb_with([](auto& b) { b.doc["bufferViews"][0]["byteOffset"] = 4; }); },
       "bufferViewがbuffer範囲を超えています。"},
      {"accessor count 3,000,001",
       [] { return glb_with([](auto& b) { b.add_accessor(0, 5126, "SCALAR", 3'000'001); }); }, "accessorの要素数が上限を超えています。"},
      {"accessor past its view",
       [] { return glb_with([](auto& b) { b.doc["accessors"][0]["byteOffset"] = 4; }); }, "accessorがbufferViewの範囲を超えています。"},
      {"empty accessor at the view's end",
       [] { return glb_with([](auto& b) { b.add_accessor(0, 5126, "VEC3", 0, Json{{"byteOffset", 36}}); }); }, ""},
      {"sparse count above count", [] { return glb_with([](auto& b) { add_sparse(b, 1, {0, 1}); }); },
       "sparse accessorの件数が不正です。"},
      {"sparse indices 0, 0", [] { return glb_with([](auto& b) { add_sparse(b, 4, {0, 0}); }); }, "sparse accessorのindexが不正です。"},
      {"sparse indices 2, 1", [] { return glb_with([](auto& b) { add_sparse(b, 4, {2, 1}); }); }, "sparse accessorのindexが不正です。"},
      {"sparse index equal to count", [] { return glb_with([](auto& b) { add_sparse(b, 4, {1, 4}); }); },
       "sparse accessorのindexが不正です。"},
      {"sparse indices 1, 3", [] { return glb_with([](auto& b) { add_sparse(b, 4, {1, 3}); }); }, ""},
      {"4 TRIANGLES indices",
       [] { return glb_with([](auto& b) { b.doc["meshes"][0]["primitives"][0]["indices"] = b.add_indices({0, 1, 2, 0}); }); },
       "triangleの頂点数が3の倍数ではありません。"},
      {"attribute count unlike POSITION",
       [] {
         return glb_with([](auto& b) {
           // Two texture coordinates against the triangle's three positions.
           b.doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] =
               b.add_accessor(b.add_view(testing::floats({0, 0, 1, 1})), 5126, "VEC2", 2);
         });
       },
       "mesh属性の頂点数が一致しません。"},
      {"coordinate 1,000,000",
       [] { return glb_with([](auto& b) { b.bin.replace(0, 4, testing::floats({1'000'000.0f})); }); },
       ""},
      {"coordinate 1,000,000.125 (beyond 1e6)",
       [] { return glb_with([](auto& b) { b.bin.replace(0, 4, testing::floats({1'000'000.125f})); }); }, "meshの座標が不正です。"},
      {"coordinate NaN",
       [] { return glb_with([](auto& b) { b.bin.replace(4, 4, std::string("\0\0\xc0\x7f", 4)); }); }, "meshの座標が不正です。"},
      {"index equal to the vertex count",
       [] { return glb_with([](auto& b) { b.doc["meshes"][0]["primitives"][0]["indices"] = b.add_indices({0, 1, 3}); }); },
       "mesh indexが頂点範囲を超えています。"},
      {"shared indices checked against each primitive's vertices",
       [] {
         return glb_with([](auto& b) {
           // Indices 0 to 5 fit the six-vertex primitive but not the original triangle, which has
           // three vertices. The fitting primitive is inserted in front, so a check that
           // remembered the index accessor as good after its first use would miss the second.
           const auto six = b.add_positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0});
           const auto indices = b.add_indices({0, 1, 2, 3, 4, 5});
           b.doc["meshes"][0]["primitives"][0]["indices"] = indices;
           Json wide = {{"attributes", {{"POSITION", six}}}, {"indices", indices}};
           b.doc["meshes"][0]["primitives"].insert(b.doc["meshes"][0]["primitives"].begin(), wide);
         });
       },
       "mesh indexが頂点範囲を超えています。"},
      {"image the image check refuses",
       [] { return text_with([](auto& b) { b.doc["images"] = {{{"uri", "data:image/png;base64,iVBORw0KGgo="}}}; }); },
       "画像が破損しているか、寸法・展開容量の上限を超えています。"},
      {"node listed by two parents",
       [] { return glb_with([](auto& b) { b.doc["nodes"].push_back({{"children", {0}}}); b.doc["nodes"].push_back({{"children", {0}}}); }); },
       "nodeを複数の親へ所属させることはできません。"},
      {"child listed twice", [] { return glb_with([](auto& b) { b.doc["nodes"].push_back({{"children", {0, 0}}}); }); },
       "nodeを複数の親へ所属させることはできません。"},
      {"node matrix overflowing single precision",
       [] { return glb_with([](auto& b) { b.doc["nodes"][0]["scale"] = {1e39, 1, 1}; }); }, "node transformが不正です。"},
      {"node as its own child", [] { return glb_with([](auto& b) { b.doc["nodes"][0]["children"] = {0}; }); }, "node階層が循環しています。"},
      {"two-node cycle",
       [] { return glb_with([](auto& b) { b.doc["nodes"][0]["children"] = {1}; b.doc["nodes"].push_back({{"children", {0}}}); }); },
       "node階層が循環しています。"},
      {"negative time",
       [] {
         return glb_with([](auto& b) {
           // The builder records the exact minimum, so the accessor is consistent and the negative
           // time itself is refused. The same accessor serves as output, since the weights path
           // takes SCALAR values.
           const auto in = b.add_times({0.0f, -0.001f});
           Json sampler = {{"input", in}, {"output", in}};
           Json channel = {{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}};
           Json animation = {{"samplers", Json::array({sampler})}, {"channels", Json::array({channel})}};
           b.doc["animations"] = Json::array({animation});
         });
       },
       "モーションの時刻が不正です。"},
      {"VRMC_vrm null",
       [] { return glb_with([](auto& b) { b.doc["extensions"] = {{"VRMC_vrm", nullptr}}; }); },
       "着用アバターにはVRM 1.0を使用してください。"},
  };
  // A failing row does not stop the others, and the row's name is printed with it.
  for (const Case& c : cases) EXPECT_EQ(verdict(c.file()), c.message) << c.name;
}

TEST(ModelCheck, ChainOfTenThousandNodesPasses) {
  GltfBuilder b = GltfBuilder::triangle();
  // Node 0 already exists, so the loop ends with exactly 10,000 nodes, the most allowed; the
  // table's "too many nodes" row has 10,001. Each node becomes the child of the one before it,
  // giving one unbroken chain.
  for (int i = 1; i < 10'000; ++i) {
    b.doc["nodes"].push_back(Json::object());
    b.doc["nodes"][i - 1]["children"] = {i};
  }
  auto r = check(b.glb());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["nodes"], 10'000u);
  // Deeper than a collision shape may be, which does not refuse the model.
  EXPECT_EQ((*r)["collision_error"], "モデルの階層が循環しているか128階層を超えています");
}

TEST(ModelCheck, SummaryCountsExactly) {
  GltfBuilder b;
  // Two primitives share one POSITION accessor: its 5 vertices count twice.
  const auto positions = b.add_positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0});
  Json strip = {{"attributes", {{"POSITION", positions}}}, {"mode", 5}};
  Json fan = {{"attributes", {{"POSITION", positions}}}, {"mode", 6}, {"indices", b.add_indices({0, 1})}};
  Json points = {{"attributes", {{"POSITION", positions}}}, {"mode", 0}};
  b.doc["meshes"] = {{{"primitives", {strip, fan, points}}}};
  b.doc["nodes"] = {{{"mesh", 0}}, Json::object(), Json::object()};
  b.doc["scenes"] = {{{"nodes", {0}}}};
  // Node 1 is a joint of both skins but counts once, so the summary reports 2 bones.
  b.doc["skins"] = {{{"joints", {1, 2}}}, {{"joints", {1}}}};
  const std::string uri = png_data_uri();
  b.doc["images"] = {{{"uri", uri}}, {{"uri", uri}}, {{"uri", uri}}};
  // Five textures over three images: the summary's "textures" is 3, the number of images. The
  // images share one URI, yet each adds its 24 decoded bytes, 72 in all.
  b.doc["textures"] = {{{"source", 0}}, {{"source", 1}}, {{"source", 2}}, {{"source", 0}}, {{"source", 1}}};
  const auto t1 = b.add_times({0.0f, 1.5f});
  const auto t2 = b.add_times({0.0f, 0.0625f});
  Json samplers = {{{"input", t1}, {"output", t1}}, {{"input", t2}, {"output", t2}}};
  // The first two clips use sampler 1, which ends at 0.0625 s, and the last uses sampler 0, which
  // ends at 1.5 s; the summary reports the longest, 1500 ms. The second clip has no name and is
  // given one from its index, while the third clip's empty name is kept.
  b.doc["animations"] = {
      {{"name", "walk"}, {"samplers", samplers}, {"channels", {{{"sampler", 1}, {"target", {{"path", "weights"}}}}}}},
      {{"samplers", samplers}, {"channels", {{{"sampler", 1}, {"target", {{"path", "weights"}}}}}}},
      {{"name", ""}, {"samplers", samplers}, {"channels", {{{"sampler", 0}, {"target", {{"path", "weights"}}}}}}}};
  auto r = check(b.gltf_text());
  ASSERT_TRUE(r) << r.error().message;
  Json expected_clips = Json::array({{{"index", 0u}, {"name", "walk"}}, {{"index", 1u}, {"name", "animation_1"}},
                                     {{"index", 2u}, {"name", ""}}});
  // Three primitives draw from the five-vertex accessor, and each counts all of it, even the fan
  // that indexes only two vertices.
  EXPECT_EQ((*r)["vertices"], 15u);
  EXPECT_EQ((*r)["triangles"], 3u);  // strip of 5: 3, fan of 2 indices: 0, points: 0
  EXPECT_EQ((*r)["bones"], 2u);
  EXPECT_EQ((*r)["textures"], 3u);
  EXPECT_EQ((*r)["decoded_texture_bytes"], 3u * 2 * 3 * 4);
  EXPECT_EQ((*r)["mime_type"], "model/gltf+json");
  EXPECT_EQ((*r)["duration_ms"], 1500u);
  EXPECT_TRUE(support::json_equal((*r)["animation_clips"], expected_clips)) << (*r)["animation_clips"].dump();
  EXPECT_TRUE((*r).contains("collision"));
  EXPECT_FALSE((*r).contains("vrm_version"));
}

// The stored summary of a model with a collision shape, byte for byte: a quad lifted by 0.1
// (a 32-bit value, written with its own digits) and a mirrored copy, whose corners turn round.
TEST(ModelCheck, SummaryWithCollisionShapeIsWrittenByteForByte) {
  GltfBuilder b;
  // Two nodes show this one mesh, so the summary has 4 vertices and 2 triangles while the
  // collision shape has 8 vertices and 4 triangles.
  b.add_mesh_node(b.add_positions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), b.add_indices({0, 1, 2, 0, 2, 3}));
  b.doc["nodes"][0]["translation"] = {0.0, 0.0, 0.1};
  // The negative x scale mirrors the quad, which would turn its faces inside out. The shape swaps
  // two corners to make up for it: 0,1,2 becomes 0,2,1 and 0,2,3 becomes 0,3,2. The lifted quad
  // keeps its order as 4,5,6 and 4,6,7.
  b.doc["nodes"].push_back({{"mesh", 0}, {"scale", {-1.5, 1.0, 1.0}}});
  b.doc["scenes"][0]["nodes"].push_back(1);
  auto r = check(b.glb());
  ASSERT_TRUE(r) << r.error().message;
  // The mirrored quad comes first although its node is the second one, so this order is part of
  // what the test fixes.
  const std::string vertices =
      "0.0,0.0,0.0,-1.5,0.0,0.0,-1.5,1.0,0.0,0.0,1.0,0.0,0.0,0.0,0.1,1.0,0.0,0.1,1.0,1.0,0.1,0.0,1.0,0.1";
  EXPECT_EQ(support::to_compact_json(*r),
            R"({"animation_clips":[],"animations":0,"bones":0,"collision":{"indices":[0,2,1,0,3,2,4,5,6,4,6,7],)"
            R"("shape":"mesh","vertices":[)" + vertices + R"(]},"decoded_texture_bytes":0,)"
            R"("mime_type":"model/gltf-binary","nodes":2,"textures":0,"triangles":2,"vertices":4})");
  // The file layout is the one the same summary read back from its text gets.
  const auto read_back = support::parse_json_text(support::to_compact_json(*r));
  ASSERT_TRUE(read_back);
  EXPECT_EQ(support::to_pretty_json(*r), support::to_pretty_json(*read_back));
  EXPECT_TRUE(support::json_equal(*r, *read_back));
}

TEST(ModelCheck, ImagesSharingTheirBytesCountEachTime) {
  GltfBuilder b = GltfBuilder::triangle();
  const auto png = testing::make_png(2, 3);
  const auto view = b.add_view(std::string(png.begin(), png.end()));
  // Both images use the same view, and the second declares JPEG over PNG bytes; the model still
  // passes and the 24 decoded bytes are counted twice, 48 in all.
  b.doc["images"] = Json::array({{{"bufferView", view}, {"mimeType", "image/png"}},
                                 {{"bufferView", view}, {"mimeType", "image/jpeg"}}});
  auto r = check(b.glb());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["textures"], 2u);
  EXPECT_EQ((*r)["decoded_texture_bytes"], 2u * 2 * 3 * 4);
}

TEST(ModelCheck, MotionDurationRoundsHalfAwayFromZero) {
  // 0.0625 s is exactly 62.5 ms, so 63 tells rounding away from zero apart from rounding to even,
  // which would give 62. A motion that ends at 0 has no duration_ms at all, and -0.0 is not taken
  // for a negative time.
  const std::vector<std::pair<std::vector<float>, std::optional<std::uint64_t>>> cases = {
      {{0.0f, 0.0f}, std::nullopt}, {{0.0f, 0.0625f}, 63}, {{-0.0f, 1.5f}, 1500}, {{0.0f, 300.001f}, 300001}};
  for (const auto& [times, expected] : cases) {
    GltfBuilder b = testing::vrma_motion(1.0f);
    // The rotations are the last 32 bytes and the two times are the 8 before them. The declared
    // min and max still describe the old times, so the next two lines bring them into line.
    b.bin.replace(b.bin.size() - 32 - 8, 8, testing::floats(times));
    b.doc["accessors"][0]["min"] = {std::min(times[0], times[1])};
    b.doc["accessors"][0]["max"] = {std::max(times[0], times[1])};
    auto r = check(b.glb());
    ASSERT_TRUE(r) << r.error().message;
    if (expected)
      EXPECT_EQ((*r)["duration_ms"], *expected);
    else
      EXPECT_FALSE((*r).contains("duration_ms"));
  }
}

TEST(ModelCheck, SparsePositionsWithoutViewReadAsZerosElsewhere) {
  GltfBuilder b;
  // Only element 1 of the three positions is substituted; elements 0 and 2 have no stored bytes
  // and read as zero.
  const auto iv = b.add_view(testing::u16s({1}));
  const auto vv = b.add_view(testing::floats({2'000'000.0f, 0, 0}));
  Json sparse = {{"count", 1}, {"indices", {{"bufferView", iv}, {"componentType", 5123}}}, {"values", {{"bufferView", vv}}}};
  const auto p = b.add_accessor(std::nullopt, 5126, "VEC3", 3, Json{{"sparse", sparse}, {"min", {0, 0, 0}}, {"max", {0, 0, 0}}});
  b.add_mesh_node(p);
  // Only the substituted element lies beyond the coordinate limit.
  EXPECT_EQ(verdict(b.glb()), "meshの座標が不正です。");
  // The value view was added last, so the x of the substituted position is 12 bytes from the end.
  // Bringing it within the limit makes the same model pass.
  b.bin.replace(b.bin.size() - 12, 4, testing::floats({5.0f}));
  EXPECT_EQ(verdict(b.glb()), "");
}

// An accessor of `count` zeros: sparse data with no substitution and no view.
std::size_t zeros(GltfBuilder& b, std::uint32_t component_type, const char* type, std::uint64_t count) {
  // Four bytes serve as both the index and the value view, which is enough because no element is
  // substituted. An accessor of 3,000,000 positions thus costs 4 bytes in the file instead of 36
  // million.
  const auto view = b.add_view(std::string(4, '\0'));
  Json sparse = {{"count", 0}, {"indices", {{"bufferView", view}, {"componentType", 5125}}}, {"values", {{"bufferView", view}}}};
  Json extra = {{"sparse", sparse}};
  // A POSITION accessor must declare min and max, as the table's "POSITION without min" row shows;
  // here every value is zero.
  if (std::string_view(type) == "VEC3") extra.update({{"min", {0, 0, 0}}, {"max", {0, 0, 0}}});
  return b.add_accessor(std::nullopt, component_type, type, count, extra);
}

Json primitive(std::size_t positions, std::uint32_t mode, std::optional<std::size_t> indices = std::nullopt) {
  Json p = {{"attributes", {{"POSITION", positions}}}, {"mode", mode}};
  if (indices) p["indices"] = *indices;
  return p;
}

TEST(ModelCheck, VertexAndTriangleLimitsAreInclusive) {
  struct Limit {
    const char* name;
    std::function<Json(GltfBuilder&)> primitives;
    const char* message;
  };
  // The first row sits on both limits at once: 3,000,000 vertices drawn as separate triangles make
  // 1,000,000 of them. The other two go over one limit each and stay within the other.
  const std::vector<Limit> cases = {
      {"3,000,000 vertices in 1,000,000 triangles",
       [](GltfBuilder& b) { return Json::array({primitive(zeros(b, 5126, "VEC3", 3'000'000), 4)}); }, ""},
      {"one vertex more",
       [](GltfBuilder& b) {
         // Drawn as points, so there are no triangles and only the vertex total is over. The extra
         // vertex needs a second accessor, because a single one with 3,000,001 elements is refused
         // with a different message.
         return Json::array({primitive(zeros(b, 5126, "VEC3", 3'000'000), 0), primitive(zeros(b, 5126, "VEC3", 1), 0)});
       },
       "モデルの頂点・polygon上限を超えています。"},
      {"one triangle more",
       [](GltfBuilder& b) {
         // The 3,000,000 zero indices make 1,000,000 triangles and stay within the three vertices;
         // the second primitive adds one more triangle while the vertex total is only 6.
         const auto three = zeros(b, 5126, "VEC3", 3);
         return Json::array({primitive(three, 4, zeros(b, 5125, "SCALAR", 3'000'000)), primitive(three, 4)});
       },
       "モデルの頂点・polygon上限を超えています。"},
  };
  for (const Limit& c : cases) {
    GltfBuilder b;
    b.doc["meshes"] = {{{"primitives", c.primitives(b)}}};
    b.doc["nodes"] = {{{"mesh", 0}}};
    auto r = check(b.glb());
    // Tests the first character: an empty message marks the row that must pass, and the totals are
    // compared for that row alone.
    if (*c.message) {
      EXPECT_EQ(r ? "" : r.error().message, c.message) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ((*r)["vertices"], 3'000'000u);
      EXPECT_EQ((*r)["triangles"], 1'000'000u);
    }
  }
}

}  // namespace
}  // namespace vornakel::asset_validation
