/*
 * Builds small glTF models in memory, passes them to build_model_collision_shape and compares the
 * resulting JSON or the refusal message exactly. Helpers start from a triangle, a quad or a chain
 * of nodes and edit the builder's JSON document, which then becomes GLB bytes or glTF text.
 * Refusal checks reduce a result to a string in which empty means accepted, so a table can hold
 * files from both sides of a limit. The last two tests generate large meshes for the limits on
 * triangles, vertices and indices.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "asset_validation/bytes.hpp"
#include "asset_validation/collision/model_collision_shape.hpp"
#include "gltf_builder.hpp"
#include "support/base64.hpp"
#include "support/json_number_array.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation {
namespace {

using testing::GltfBuilder;

std::string verdict(const std::string& file) {
  auto r = build_model_collision_shape(bytes_of(file));
  return r ? "" : r.error();
}

// Two triangles sharing corners 0 and 2, so four positions serve six indices and a result that
// copied corners per triangle would show up.
GltfBuilder quad() {
  GltfBuilder b;
  b.add_mesh_node(b.add_positions({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), b.add_indices({0, 1, 2, 0, 2, 3}));
  return b;
}

// Takes the builder by value, so the change is made to a copy; without a second argument it starts
// from a new triangle.
GltfBuilder with(std::function<void(GltfBuilder&)> change, GltfBuilder b = GltfBuilder::triangle()) {
  change(b);
  return b;
}

// A chain of `depth` nested nodes under the triangle's node.
GltfBuilder chain(int depth) {
  // Replaces the triangle's node list: the first depth - 1 nodes each name the next as child, and
  // the last carries the mesh. For chain(3), node 0 leads to 1, node 1 to 2, and node 2 shows mesh
  // 0.
  return with([depth](GltfBuilder& b) {
    Json nodes = Json::array();
    for (int i = 0; i < depth - 1; ++i) nodes.push_back({{"children", {i + 1}}});
    nodes.push_back({{"mesh", 0}});
    b.doc["nodes"] = nodes;
    b.doc["scenes"] = {{{"nodes", {0}}}};
  });
}

// Gives text glTF, so the buffer has to come from the uri. The default of 36 is the triangle's
// real size, three positions of three 4-byte floats; another value makes the declared length
// differ from the decoded one.
std::string with_buffer_uri(const std::string& uri, std::uint64_t byte_length = 36) {
  Json d = GltfBuilder::triangle().doc;
  d["buffers"] = {{{"byteLength", byte_length}, {"uri", uri}}};
  return support::to_compact_json(d);
}

TEST(ModelCollisionShape, BuildsTransformedTriangles) {
  GltfBuilder b = with([](GltfBuilder& m) { m.doc["nodes"][0]["translation"] = {0.0, 0.0, 0.1}; }, quad());
  auto r = build_model_collision_shape(bytes_of(b.glb()));
  ASSERT_TRUE(r) << r.error();
  // 0.1 narrowed to single precision is written with its own shortest digits.
  EXPECT_EQ(support::to_compact_json(*r),
            R"({"indices":[0,1,2,0,2,3],"shape":"mesh","vertices":[0.0,0.0,0.1,1.0,0.0,0.1,1.0,1.0,0.1,0.0,1.0,0.1]})");
}

// Scale -1 on x turns the triangle inside out, so its second and third corners are swapped to keep
// the facing: 3,5,4 in place of 3,4,5. Node 1 shows the same mesh unscaled and gets vertices of
// its own, which is why the mirrored copy's indices start at 3.
TEST(ModelCollisionShape, MirroredNodeReversesCornersAndSharedMeshCountsTwice) {
  GltfBuilder b = with([](GltfBuilder& m) {
    m.doc["nodes"][0]["scale"] = {-1.0, 1.0, 1.0};
    m.doc["nodes"].push_back({{"mesh", 0}});
    m.doc["scenes"][0]["nodes"].push_back(1);
  });
  auto r = build_model_collision_shape(bytes_of(b.glb()));
  ASSERT_TRUE(r) << r.error();
  // The last root is taken first.
  EXPECT_EQ(support::to_compact_json((*r)["indices"]), "[0,1,2,3,5,4]");
  EXPECT_EQ(support::to_compact_json((*r)["vertices"]),
            "[0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,-1.0,0.0,0.0,0.0,1.0,0.0]");
}

TEST(ModelCollisionShape, RefusesWithItsMessages) {
  struct Case {
    const char* name;
    std::function<std::string()> file;
    const char* message;
  };
  // Limits are tested in pairs. The corner at x = 1 moved by 99,999 lands on 100,000 and passes,
  // while 99,999.01 puts it just past. The decoded 36 bytes may exceed the declared length by 3
  // (33) but not by 4 (32). The 7 positions are all one point, yet the count is refused before the
  // missing area. Two positions get the same message as too many vertices. AB== has proper letters
  // and padding, but nonzero bits are left after its single byte.
  const std::vector<Case> cases = {
      {"chain of 128", [] { return chain(128).glb(); }, ""},
      {"chain of 129", [] { return chain(129).glb(); }, "モデルの階層が循環しているか128階層を超えています"},
      {"root listed twice", [] { return with([](auto& b) { b.doc["scenes"][0]["nodes"].push_back(0); }).glb(); },
       "モデルの階層が循環しているか128階層を超えています"},
      {"root and child",
       [] { return with([](auto& b) { b.doc["nodes"].push_back({{"children", {0}}}); b.doc["scenes"][0]["nodes"].push_back(1); }).glb(); },
       "モデルの階層が循環しているか128階層を超えています"},
      {"two parents",
       [] { return with([](auto& b) { b.doc["nodes"].push_back({{"children", {0}}}); b.doc["nodes"].push_back({{"children", {0}}}); }).glb(); },
       "モデルのnodeが複数の親へ所属しています"},
      {"scale 0", [] { return with([](auto& b) { b.doc["nodes"][0]["scale"] = {1.0, 0.0, 1.0}; }).glb(); },
       "モデルの変形を衝突形状へ変換できません"},
      {"no scene", [] { return with([](auto& b) { b.doc.erase("scenes"); }).glb(); }, "モデルに表示用sceneがありません"},
      {"lines only", [] { return with([](auto& b) { b.doc["meshes"][0]["primitives"][0]["mode"] = 1; }).glb(); },
       "モデルに衝突に使用できる三角形がありません"},
      {"zero area",
       [] { GltfBuilder b; b.add_mesh_node(b.add_positions({0, 0, 0, 1, 0, 0, 2, 0, 0})); return b.glb(); },
       "モデルに衝突に使用できる三角形がありません"},
      {"two positions",
       [] { GltfBuilder b; b.add_mesh_node(b.add_positions({0, 0, 0, 1, 0, 0})); return b.glb(); },
       "衝突形状は最大100000頂点です。モデルを簡略化してください"},
      {"7 positions without indices",
       [] { GltfBuilder b; b.add_mesh_node(b.add_positions(std::vector<float>(21, 0.5f))); return b.glb(); },
       "triangleのindex数が3の倍数ではありません"},
      {"index past the positions",
       [] { return with([](auto& b) { b.doc["meshes"][0]["primitives"][0]["indices"] = b.add_indices({0, 1, 3}); }).glb(); },
       "衝突形状のindexが頂点範囲を超えています"},
      {"skinned mesh",
       [] { return with([](auto& b) { b.doc["skins"] = {{{"joints", {0}}}}; b.doc["nodes"][0]["skin"] = 0; }).glb(); },
       "スキン変形するモデルには箱・球などの簡略化した衝突形状を指定してください"},
      {"morph targets",
       [] { return with([](auto& b) { b.doc["meshes"][0]["primitives"][0]["targets"] = {{{"POSITION", 0}}}; }).glb(); },
       "モーフ変形するモデルには簡略化した衝突形状を指定してください"},
      {"vertex at 100,000", [] { return with([](auto& b) { b.doc["nodes"][0]["translation"] = {99'999.0, 0.0, 0.0}; }).glb(); }, ""},
      {"vertex at 100,000.01", [] { return with([](auto& b) { b.doc["nodes"][0]["translation"] = {99'999.01, 0.0, 0.0}; }).glb(); },
       "モデルの衝突頂点が利用可能な座標範囲を超えています"},
      {"uri without comma", [] { return with_buffer_uri("model.bin"); }, "埋込みdata URIが必要です"},
      {"data URI without base64", [] { return with_buffer_uri("data:application/octet-stream,abc"); },
       "衝突形状はGLBまたはbase64埋込み済みglTFから作成してください"},
      {"bad Base64", [] { return with_buffer_uri("data:;base64,AB=="); }, "bufferのbase64が不正です"},
      {"decoded 3 bytes longer", [] { return with_buffer_uri("data:;base64," + support::base64_encode(GltfBuilder::triangle().bin), 33); }, ""},
      {"decoded 4 bytes longer", [] { return with_buffer_uri("data:;base64," + support::base64_encode(GltfBuilder::triangle().bin), 32); },
       "モデルのbuffer実長が宣言と異なるか64MiBを超えています"},
      {"text without buffer data", [] { Json d = GltfBuilder::triangle().doc; d["buffers"] = {{{"byteLength", 36}}}; return support::to_compact_json(d); },
       "GLBのbufferがありません"},
      {"not glTF", [] { return std::string("{}"); }, "GLB/glTF 2.0の構造が不正です"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.file()), c.message) << c.name;
}

TEST(ModelCollisionShape, DroppedTrianglesStillBoundTheWork) {
  // 300,000 empty triangles shown by 11 nodes: nothing would be kept, yet 3,300,000 triangles
  // would be walked.
  GltfBuilder b;
  const auto positions = b.add_positions({0, 0, 0, 0, 0, 0, 0, 0, 0});
  const auto view = b.add_view(std::string(4, '\0'));
  // A sparse accessor without a base buffer view reads as zeros, and a count of 0 overrides none
  // of them. The 900,000 indices thus need almost no data and still stand for 300,000 triangles.
  Json none = {{"count", 0}, {"indices", {{"bufferView", view}, {"componentType", 5125}}}, {"values", {{"bufferView", view}}}};
  const auto zeros = b.add_accessor(std::nullopt, 5125, "SCALAR", 900'000, Json{{"sparse", none}});
  b.add_mesh_node(positions, zeros);
  for (int i = 0; i < 10; ++i) {
    b.doc["nodes"].push_back({{"mesh", 0}});
    b.doc["scenes"][0]["nodes"].push_back(i + 1);
  }
  EXPECT_EQ(verdict(b.glb()), "衝突形状は最大300000三角形です。モデルを簡略化してください");
  // With one root left, 300,000 triangles are walked, just inside the limit, so the file gets past
  // that check and is refused for having no usable triangle.
  b.doc["scenes"][0]["nodes"] = {0};
  EXPECT_EQ(verdict(b.glb()), "モデルに衝突に使用できる三角形がありません");
}

TEST(ModelCollisionShape, LimitsOfVerticesTrianglesAndIndicesAreInclusive) {
  struct Limit {
    int vertices;
    int triangles;
    bool extra_triangle;  // a second node with one more triangle on three more vertices
    const char* message;
  };
  // The third row has 99,997 + 3 = 100,000 vertices, which is allowed, so only the extra triangle
  // can cause its refusal. In the fourth row one mesh has 900,003 indices, and the index limit
  // answers before the triangle limit.
  for (const Limit& c : std::vector<Limit>{
           {100'000, 300'000, false, ""},
           {100'001, 3, false, "衝突形状は最大100000頂点です。モデルを簡略化してください"},
           {99'997, 300'000, true, "衝突形状は最大300000三角形です。モデルを簡略化してください"},
           {100'000, 300'001, false, "衝突形状のindex数が上限を超えています"}}) {
    GltfBuilder b;
    std::vector<float> xyz;
    for (int i = 0; i < c.vertices; ++i) xyz.insert(xyz.end(), {float(i % 1000), float(i / 1000), 0.0f});
    std::vector<std::uint32_t> indices;
    for (int t = 0; t < c.triangles; ++t) {
      // a is a multiple of 7 up to 97,993, so a + 1000 stays inside even the smallest mesh here.
      // For t = 1 the corners are 7, 8 and 1007, at (7,0), (8,0) and (7,1). Values repeat after
      // 14,000 triangles, so the accepted row also shows that equal triangles are kept.
      const std::uint32_t a = (t * 7) % 98'000;
      indices.insert(indices.end(), {a, a + 1, a + 1000});
    }
    const auto idx = b.add_accessor(b.add_view(testing::u32s(indices)), 5125, "SCALAR", indices.size());
    b.add_mesh_node(b.add_positions(xyz), idx);
    if (c.extra_triangle) b.add_mesh_node(b.add_positions({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    auto r = build_model_collision_shape(bytes_of(b.glb()));
    if (*c.message) {
      EXPECT_EQ(r ? "" : r.error(), c.message) << c.vertices << " " << c.triangles;
    } else {
      ASSERT_TRUE(r) << r.error();
      const auto vertices = support::json_number_array((*r)["vertices"]);
      const auto indices = support::json_number_array((*r)["indices"]);
      ASSERT_TRUE(vertices && indices);
      // 100,000 vertices of three numbers each, including positions that no triangle uses.
      EXPECT_EQ(vertices->size, 300'000u);
      EXPECT_EQ(indices->size, 900'000u);
    }
  }
}

}  // namespace
}  // namespace vornakel::asset_validation
