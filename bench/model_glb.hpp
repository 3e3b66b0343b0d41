/*
 * Builds two binary glTF files in memory from nothing but size arguments, so the benchmarks need
 * no model files on disk. Both builders work in the same order: they fill vertex and index arrays,
 * append them to one binary buffer, describe the byte ranges as buffer views and accessors in a
 * JSON document, and hand the text and the buffer to glb_file. The JSON refers to views,
 * accessors, meshes and nodes by array position, so the order in which they are added must match
 * the indices used. The builders share no state.
 */
#pragma once
// Models of real geometry for the benchmarks (nothing is padding):
// - a field of quad cards (grass, leaves, signs), each its own two triangles with four vertices,
//   scattered and turned at random (fixed seed), in eight meshes under eight nodes; every vertex
//   carries a position, a normal, two texture coordinate sets and a colour, as an exported scene
//   would. 480,000 cards give 960,000 triangles and 1,920,000 vertices in about 96 MB;
// - a terrain tile: a rolling height field of quads with positions, normals and 16-bit
//   indices, small enough to get a collision shape (58 × 58 quads: 6,728 triangles, 124 KB).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/padded_glb.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::bench {

// The finished file with the counts of what was really generated. The bytes include zeros, so the
// length must come from size(), not from a terminator.
struct CardFieldModel {
  std::string glb;
  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
};

// Each mesh gets cards / meshes in whole numbers and the remainder is dropped: 10 cards in 4
// meshes give 2 each, 8 in all. meshes must not be 0. The defaults put 240,000 vertices in a mesh,
// more than 16-bit indices can address, hence the 32-bit ones.
inline CardFieldModel card_field_glb(std::uint32_t cards = 480'000, std::uint32_t meshes = 8) {
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  // A linear congruential step that relies on unsigned wraparound at 64 bits. The top 24 bits over
  // 2^24 give a value from 0 up to but not including 1; a float holds 24 bits exactly, so rounding
  // can't bring it to 1.
  const auto next_unit = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(seed >> 40) / static_cast<float>(1u << 24);
  };
  // The zeros bring the buffer to a multiple of four, so the next range starts aligned for floats
  // and 32-bit indices.
  const auto append = [](std::string& out, const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
    while (out.size() % 4 != 0) out.push_back('\0');
  };

  std::string bin;
  Json views = Json::array(), accessors = Json::array(), mesh_list = Json::array(), nodes = Json::array();
  Json scene_nodes = Json::array();
  // The offset must be read before the append moves the end. The view's length leaves out the
  // padding, and the returned index is what an accessor refers to.
  const auto add_view = [&](const void* data, std::size_t size) {
    const std::uint64_t offset = bin.size();
    append(bin, data, size);
    views.push_back({{"buffer", 0u}, {"byteOffset", offset}, {"byteLength", std::uint64_t{size}}});
    return std::uint64_t{views.size() - 1};
  };
  // The extra object holds properties that only some accessors carry, such as bounds or the
  // normalized flag.
  const auto add_accessor = [&](std::uint64_t view, std::uint32_t component, const char* type, std::uint64_t count,
                                Json extra = Json::object()) {
    Json accessor = {{"bufferView", view}, {"componentType", component}, {"type", type}, {"count", count}};
    for (auto& [key, value] : extra.items()) accessor[key] = value;
    accessors.push_back(std::move(accessor));
    return std::uint64_t{accessors.size() - 1};
  };

  CardFieldModel model;
  const std::uint32_t per_mesh = cards / meshes;
  // The area grows with the card count, which keeps about four cards to a square unit: 60,000
  // cards give a side of about 122.5.
  const float side = std::sqrt(static_cast<float>(per_mesh)) * 0.5f;
  for (std::uint32_t m = 0; m < meshes; ++m) {
    const std::size_t n = std::size_t{per_mesh} * 4;
    std::vector<float> positions(n * 3), normals(n * 3), uv0(n * 2), uv1(n * 2);
    std::vector<std::uint8_t> colours(n * 4);
    std::vector<std::uint32_t> indices(std::size_t{per_mesh} * 6);
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (std::uint32_t c = 0; c < per_mesh; ++c) {
      // Seven numbers are drawn per card, the shade last. Adding, dropping or reordering a draw
      // changes the cards that follow.
      const float cx = next_unit() * side, cz = next_unit() * side;
      const float turn = next_unit() * 6.2831853f, tilt = (next_unit() - 0.5f) * 0.6f;
      const float width = 0.2f + next_unit() * 0.3f, height = 0.3f + next_unit() * 0.7f;
      const float ux = std::cos(turn) * width * 0.5f, uz = std::sin(turn) * width * 0.5f;
      // The lean is at right angles to the bottom edge, so the card stays a rectangle while its
      // top shifts sideways by tilt × height, at most 0.3 for a card 1 high.
      const float lean_x = -std::sin(turn) * tilt * height, lean_z = std::cos(turn) * tilt * height;
      const float corners[4][3] = {{cx - ux, 0.0f, cz - uz},
                                   {cx + ux, 0.0f, cz + uz},
                                   {cx + ux + lean_x, height, cz + uz + lean_z},
                                   {cx - ux + lean_x, height, cz - uz + lean_z}};
      // The card's normal: the cross product of its two edges, made unit length.
      const float e1[3] = {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1], corners[1][2] - corners[0][2]};
      const float e2[3] = {corners[3][0] - corners[0][0], corners[3][1] - corners[0][1], corners[3][2] - corners[0][2]};
      float normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      // This length is the card's area. Width starts at 0.2 and height at 0.3, which keeps the
      // divisor below away from zero.
      const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      for (float& v : normal) v /= length;
      // The second coordinate set maps each card to one cell of a 4 × 4 atlas, repeating every 16
      // cards: card 6 gets column 2, row 1, so its cell starts at (0.5, 0.25).
      const float atlas_u = static_cast<float>(c % 4) * 0.25f, atlas_v = static_cast<float>((c / 4) % 4) * 0.25f;
      // glTF puts v = 0 at the top of an image, so the two bottom corners, which come first, have
      // v = 1.
      const float uv_corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
      // Truncation gives 96 to 254, so the value fits a byte.
      const std::uint8_t shade = static_cast<std::uint8_t>(96 + next_unit() * 159);
      for (int k = 0; k < 4; ++k) {
        const std::size_t v = std::size_t{c} * 4 + static_cast<std::size_t>(k);
        for (int a = 0; a < 3; ++a) {
          positions[v * 3 + a] = corners[k][a];
          normals[v * 3 + a] = normal[a];
          lo[a] = std::min(lo[a], corners[k][a]);
          hi[a] = std::max(hi[a], corners[k][a]);
        }
        uv0[v * 2] = uv_corners[k][0];
        uv0[v * 2 + 1] = uv_corners[k][1];
        uv1[v * 2] = atlas_u + uv_corners[k][0] * 0.25f;
        uv1[v * 2 + 1] = atlas_v + uv_corners[k][1] * 0.25f;
        const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(shade / 3), shade, static_cast<std::uint8_t>(shade / 4), 255};
        std::memcpy(&colours[v * 4], rgba, 4);
      }
      // Indices count from the start of their own mesh. Card 2 has base 8 and triangles 8, 9, 10
      // and 8, 10, 11, wound counterclockwise as seen from the side its normal points to.
      const std::uint32_t base = c * 4;
      const std::uint32_t quad[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
      std::memcpy(&indices[std::size_t{c} * 6], quad, sizeof quad);
    }
    const std::uint64_t count = n;
    // glTF requires min and max on positions. They are in the mesh's own space, before the node's
    // translation.
    const auto position = add_accessor(add_view(positions.data(), positions.size() * 4), 5126, "VEC3", count,
                                       {{"min", {double{lo[0]}, double{lo[1]}, double{lo[2]}}},
                                        {"max", {double{hi[0]}, double{hi[1]}, double{hi[2]}}}});
    const auto normal = add_accessor(add_view(normals.data(), normals.size() * 4), 5126, "VEC3", count);
    const auto texcoord0 = add_accessor(add_view(uv0.data(), uv0.size() * 4), 5126, "VEC2", count);
    const auto texcoord1 = add_accessor(add_view(uv1.data(), uv1.size() * 4), 5126, "VEC2", count);
    // The normalized flag makes a reader map bytes 0 to 255 onto 0 to 1.
    const auto colour = add_accessor(add_view(colours.data(), colours.size()), 5121, "VEC4", count, {{"normalized", true}});
    const auto index = add_accessor(add_view(indices.data(), indices.size() * 4), 5125, "SCALAR", indices.size());
    mesh_list.push_back({{"name", "cards " + std::to_string(m)},
                         {"primitives", Json::array({{{"attributes", {{"POSITION", position},
                                                                      {"NORMAL", normal},
                                                                      {"TEXCOORD_0", texcoord0},
                                                                      {"TEXCOORD_1", texcoord1},
                                                                      {"COLOR_0", colour}}},
                                                      {"indices", index},
                                                      {"material", 0u}}})}});
    // Lays the meshes out four to a row, one side apart: mesh 5 goes to column 1, row 1. Node m
    // uses mesh m because each pass adds exactly one of both.
    nodes.push_back({{"mesh", std::uint64_t{m}},
                     {"translation", {static_cast<double>(m % 4) * side, 0.0, static_cast<double>(m / 4) * side}}});
    scene_nodes.push_back(std::uint64_t{m});
    model.triangles += per_mesh * 2;
    model.vertices += count;
  }

  Json doc = Json::object();
  doc["asset"] = {{"version", "2.0"}, {"generator", "vornakel bench card field"}};
  // Read only now, after the last append, so that it covers every view and the padding.
  doc["buffers"] = Json::array({{{"byteLength", std::uint64_t{bin.size()}}}});
  doc["bufferViews"] = std::move(views);
  doc["accessors"] = std::move(accessors);
  doc["materials"] = Json::array({{{"name", "cards"},
                                   {"doubleSided", true},
                                   {"pbrMetallicRoughness", {{"metallicFactor", 0.0}, {"roughnessFactor", 0.9}}}}});
  doc["meshes"] = std::move(mesh_list);
  doc["nodes"] = std::move(nodes);
  doc["scenes"] = Json::array({{{"nodes", std::move(scene_nodes)}}});
  doc["scene"] = 0u;
  // GLB chunks end on four-byte boundaries; spaces after the JSON text leave it valid.
  std::string json = support::to_compact_json(doc);
  while (json.size() % 4 != 0) json.push_back(' ');
  model.glb = glb_file(json, bin);
  return model;
}

// Quads may be at most 254: 255 would need index 65535, which glTF reserves in 16-bit indices.
inline std::string terrain_tile_glb(std::uint32_t quads = 58) {
  const std::uint32_t side = quads + 1;
  const auto height = [](float x, float z) { return 0.4f * std::sin(x * 0.7f) * std::cos(z * 0.5f) + 0.1f * std::sin(x * z * 0.05f); };
  std::vector<float> positions, normals;
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (std::uint32_t z = 0; z < side; ++z)
    for (std::uint32_t x = 0; x < side; ++x) {
      // Vertices stand 0.25 apart and are stored row by row along x, the order the index formula
      // below depends on.
      const float px = static_cast<float>(x) * 0.25f, pz = static_cast<float>(z) * 0.25f, py = height(px, pz);
      const float p[3] = {px, py, pz};
      for (int a = 0; a < 3; ++a) {
        positions.push_back(p[a]);
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
      // The normal of the height field from its slopes either way.
      const float dx = (height(px + 0.01f, pz) - height(px - 0.01f, pz)) / 0.02f;
      // A central difference: the two samples lie 0.02 apart.
      const float dz = (height(px, pz + 0.01f) - height(px, pz - 0.01f)) / 0.02f;
      // The 1.0 is the upward part of the normal, so the length is at least 1 and flat ground
      // gives (0, 1, 0).
      const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
      normals.insert(normals.end(), {-dx / length, 1.0f / length, -dz / length});
    }
  std::vector<std::uint16_t> indices;
  for (std::uint32_t z = 0; z < quads; ++z)
    for (std::uint32_t x = 0; x < quads; ++x) {
      // The corners are a, its neighbour b along x, and c and d in the next row. With 58 quads the
      // first square has 0, 1, 59 and 60; its triangles 0, 59, 1 and 1, 59, 60 both face up.
      const auto a = static_cast<std::uint16_t>(z * side + x), b = static_cast<std::uint16_t>(a + 1),
                 c = static_cast<std::uint16_t>(a + side), d = static_cast<std::uint16_t>(c + 1);
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  std::string bin;
  const auto add = [&bin](const void* data, std::size_t size) {
    bin.append(static_cast<const char*>(data), size);
    while (bin.size() % 4 != 0) bin.push_back('\0');
  };
  add(positions.data(), positions.size() * 4);
  add(normals.data(), normals.size() * 4);
  add(indices.data(), indices.size() * 2);
  // Positions and normals each take 12 bytes a vertex, already a multiple of four, so no padding
  // is added and the fixed offsets below hold: 0, 41,772 and 83,544 for 58 quads.
  const std::uint64_t vertex_bytes = positions.size() * 4, vertices = positions.size() / 3;
  Json doc = Json::object();
  doc["asset"] = {{"version", "2.0"}, {"generator", "vornakel bench terrain tile"}};
  doc["buffers"] = Json::array({{{"byteLength", std::uint64_t{bin.size()}}}});
  doc["bufferViews"] = Json::array({{{"buffer", 0u}, {"byteOffset", 0u}, {"byteLength", vertex_bytes}},
                                    {{"buffer", 0u}, {"byteOffset", vertex_bytes}, {"byteLength", vertex_bytes}},
                                    {{"buffer", 0u}, {"byteOffset", 2 * vertex_bytes}, {"byteLength", std::uint64_t{indices.size() * 2}}}});
  doc["accessors"] = Json::array({{{"bufferView", 0u}, {"componentType", 5126u}, {"type", "VEC3"}, {"count", vertices},
                                   {"min", {double{lo[0]}, double{lo[1]}, double{lo[2]}}},
                                   {"max", {double{hi[0]}, double{hi[1]}, double{hi[2]}}}},
                                  {{"bufferView", 1u}, {"componentType", 5126u}, {"type", "VEC3"}, {"count", vertices}},
                                  {{"bufferView", 2u}, {"componentType", 5123u}, {"type", "SCALAR"}, {"count", std::uint64_t{indices.size()}}}});
  doc["meshes"] = Json::array({{{"name", "tile"},
                                {"primitives", Json::array({{{"attributes", {{"POSITION", 0u}, {"NORMAL", 1u}}}, {"indices", 2u}}})}}});
  doc["nodes"] = Json::array({{{"mesh", 0u}}});
  doc["scenes"] = Json::array({{{"nodes", {0u}}}});
  doc["scene"] = 0u;
  std::string json = support::to_compact_json(doc);
  while (json.size() % 4 != 0) json.push_back(' ');
  return glb_file(json, bin);
}

}  // namespace vornakel::bench
