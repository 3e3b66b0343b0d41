#pragma once
// A GLB of a chosen size for the benchmarks: one valid triangle, then padding in its binary chunk.
#include <cstdint>
#include <cstring>
#include <string>

#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::bench {

inline void put_u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// The GLB container of a JSON chunk (padded to four bytes already) and a binary chunk.
inline std::string glb_file(const std::string& json, const std::string& bin) {
  std::string out = "glTF";
  put_u32(out, 2);
  put_u32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  out += "JSON";
  out += json;
  put_u32(out, static_cast<std::uint32_t>(bin.size()));
  out.append("BIN\0", 4);
  out += bin;
  return out;
}

// One triangle at the start of a binary chunk that fills the file to `total` bytes.
inline std::string padded_triangle_glb(std::size_t total) {
  std::string bin(36 + 6, '\0');
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(bin.data(), positions, sizeof positions);
  const std::uint16_t indices[3] = {0, 1, 2};
  std::memcpy(bin.data() + 36, indices, sizeof indices);
  Json doc = Json::object();
  doc["asset"] = {{"version", "2.0"}};
  doc["bufferViews"] = Json::array({{{"buffer", 0u}, {"byteOffset", 0u}, {"byteLength", 36u}},
                                    {{"buffer", 0u}, {"byteOffset", 36u}, {"byteLength", 6u}}});
  doc["accessors"] = Json::array({{{"bufferView", 0u}, {"componentType", 5126u}, {"type", "VEC3"}, {"count", 3u},
                                   {"min", {0.0, 0.0, 0.0}}, {"max", {1.0, 1.0, 0.0}}},
                                  {{"bufferView", 1u}, {"componentType", 5123u}, {"type", "SCALAR"}, {"count", 3u}}});
  doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0u}}}, {"indices", 1u}}})}}});
  doc["nodes"] = Json::array({{{"mesh", 0u}}});
  doc["scenes"] = Json::array({{{"nodes", {0u}}}});
  doc["scene"] = 0u;
  // The JSON's length depends on the buffer's; a few passes settle it.
  std::string json;
  std::size_t bin_length = 0;
  for (std::size_t last = 1; last != bin_length;) {
    last = bin_length;
    doc["buffers"] = Json::array({{{"byteLength", std::uint64_t{bin_length}}}});
    json = support::to_compact_json(doc);
    while (json.size() % 4 != 0) json.push_back(' ');
    bin_length = (total - 12 - 8 - json.size() - 8) & ~std::size_t{3};
  }
  bin.resize(bin_length, '\x5a');
  return glb_file(json, bin);
}

}  // namespace vornakel::bench
