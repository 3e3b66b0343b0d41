/*
 * Keeps a JSON document and one byte buffer in step while a model is put together. add_view
 * appends bytes and records where they lie, add_accessor describes a view, and the helpers above
 * them chain the two and return the index that the next call needs. Both members are public, so a
 * test can alter a single field or byte after building. The buffers entry is written only on
 * output, into a copy of the document, so it reflects the buffer as it is at that moment and the
 * builder can be written out again.
 */
#include "gltf_builder.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "support/base64.hpp"
#include "support/json_text.hpp"

namespace vornakel::asset_validation::testing {

namespace {

// Copies the values' memory as it stands, so T must be trivially copyable. The bytes keep the
// host's order, which equals glTF's little-endian layout on a little-endian host.
template <class T>
std::string pack(const std::vector<T>& values) {
  std::string out(values.size() * sizeof(T), '\0');
  // An empty vector may return a null data pointer, which memcpy does not accept even for zero
  // bytes.
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

void put_u32(std::string& out, std::uint32_t v) {
  // Lowest byte first, whatever the host's order: 0x0102 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string floats(const std::vector<float>& values) { return pack(values); }
std::string u16s(const std::vector<std::uint16_t>& values) { return pack(values); }
std::string u32s(const std::vector<std::uint32_t>& values) { return pack(values); }

std::string raw_glb(const std::string& json, const std::optional<std::string>& bin, std::uint32_t version) {
  std::string out = "glTF";
  // Twelve bytes of file header, eight of chunk header per chunk, and the contents. An engaged but
  // empty bin still gets a chunk with length 0; only nullopt leaves it out.
  const std::size_t total = 12 + 8 + json.size() + (bin ? 8 + bin->size() : 0);
  put_u32(out, version);
  put_u32(out, static_cast<std::uint32_t>(total));
  put_u32(out, static_cast<std::uint32_t>(json.size()));
  out += "JSON";
  out += json;
  if (bin) {
    put_u32(out, static_cast<std::uint32_t>(bin->size()));
    // The explicit length keeps the trailing NUL, which is part of the four-byte chunk type.
    out.append("BIN\0", 4);
    out += *bin;
  }
  return out;
}

GltfBuilder::GltfBuilder() {
  doc = Json::object();
  doc["asset"] = Json{{"version", "2.0"}};
}

std::size_t GltfBuilder::add_view(const std::string& bytes, std::optional<std::uint64_t> stride) {
  while (bin.size() % 4 != 0) bin.push_back('\0');
  Json view = Json::object();
  view["buffer"] = 0u;
  // Read after the padding and before the append, so it is the start of the new bytes: with 6
  // bytes in the buffer, two zeros are added and the offset is 8.
  view["byteOffset"] = std::uint64_t{bin.size()};
  view["byteLength"] = std::uint64_t{bytes.size()};
  if (stride) view["byteStride"] = *stride;
  bin += bytes;
  doc["bufferViews"].push_back(view);
  return doc["bufferViews"].size() - 1;
}

std::size_t GltfBuilder::add_accessor(std::optional<std::size_t> view, std::uint32_t component_type,
                                      const char* type, std::uint64_t count, Json extra) {
  // Starts from the caller's extra fields, so min, max, sparse or byteOffset pass through, while
  // the named parameters win over equal keys. Without a view the bufferView key stays absent, as
  // sparse-only accessors need.
  Json accessor = std::move(extra);
  if (view) accessor["bufferView"] = std::uint64_t{*view};
  accessor["componentType"] = component_type;
  accessor["type"] = type;
  accessor["count"] = count;
  doc["accessors"].push_back(accessor);
  return doc["accessors"].size() - 1;
}

std::size_t GltfBuilder::add_positions(const std::vector<float>& xyz) {
  Json extra = Json::object();
  std::vector<double> lo(3, std::numeric_limits<double>::infinity()), hi(3, -std::numeric_limits<double>::infinity());
  // The index modulo 3 selects the axis. The triangle's nine values give a min of 0, 0, 0 and a
  // max of 1, 1, 0. Widening float to double is exact, so the bounds equal the stored values.
  for (std::size_t i = 0; i < xyz.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], double{xyz[i]});
    hi[i % 3] = std::max(hi[i % 3], double{xyz[i]});
  }
  // Without any value the bounds would still be infinite, which JSON cannot express.
  if (xyz.empty()) lo = hi = {0.0, 0.0, 0.0};
  extra["min"] = lo;
  extra["max"] = hi;
  return add_accessor(add_view(floats(xyz)), 5126, "VEC3", xyz.size() / 3, extra);
}

std::size_t GltfBuilder::add_indices(const std::vector<std::uint16_t>& indices) {
  return add_accessor(add_view(u16s(indices)), 5123, "SCALAR", indices.size());
}

std::size_t GltfBuilder::add_times(const std::vector<float>& seconds) {
  Json extra = Json::object();
  // Needs at least one time, because both iterators are dereferenced.
  const auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
  extra["min"] = Json::array({double{*lo}});
  extra["max"] = Json::array({double{*hi}});
  return add_accessor(add_view(floats(seconds)), 5126, "SCALAR", seconds.size(), extra);
}

std::size_t GltfBuilder::add_mesh_node(std::size_t positions, std::optional<std::size_t> indices, std::uint32_t mode) {
  Json primitive = Json::object();
  primitive["attributes"] = Json{{"POSITION", std::uint64_t{positions}}};
  if (indices) primitive["indices"] = std::uint64_t{*indices};
  // Mode 4, triangles, is the glTF default, so it is left out of the document.
  if (mode != 4) primitive["mode"] = mode;
  Json mesh = Json::object();
  mesh["primitives"] = Json::array({primitive});
  doc["meshes"].push_back(mesh);
  Json node = Json::object();
  node["mesh"] = std::uint64_t{doc["meshes"].size() - 1};
  doc["nodes"].push_back(node);
  const std::uint64_t index = doc["nodes"].size() - 1;
  // Scene 0 is created by the first mesh node; later ones join its node list.
  if (!doc.contains("scenes")) doc["scenes"] = Json::array({Json{{"nodes", Json::array()}}});
  doc["scenes"][0]["nodes"].push_back(index);
  return index;
}

GltfBuilder GltfBuilder::triangle() {
  GltfBuilder b;
  // Nine floats make a 36-byte buffer, a size that several tests count on when they patch bytes or
  // declare lengths.
  b.add_mesh_node(b.add_positions({0, 0, 0, 1, 0, 0, 0, 1, 0}));
  return b;
}

std::string GltfBuilder::glb() const {
  Json d = doc;
  std::string data = bin;
  while (data.size() % 4 != 0) data.push_back('\0');
  // States the length before padding, while the chunk carries the padded data: a 6-byte buffer is
  // declared as 6 and stored as 8. With an empty buffer, a buffers entry already in the document
  // is kept.
  if (!bin.empty()) d["buffers"] = Json::array({Json{{"byteLength", std::uint64_t{bin.size()}}}});
  std::string json = support::to_compact_json(d);
  while (json.size() % 4 != 0) json.push_back(' ');
  return raw_glb(json, bin.empty() ? std::nullopt : std::optional<std::string>(data));
}

std::string GltfBuilder::gltf_text() const {
  Json d = doc;
  // The data URI encodes the exact bytes, so unlike in glb the declared and the real length are
  // equal and no padding is needed.
  if (!bin.empty())
    d["buffers"] = Json::array({Json{{"byteLength", std::uint64_t{bin.size()}},
                                     {"uri", "data:application/octet-stream;base64," + support::base64_encode(bin)}}});
  return support::to_compact_json(d);
}

GltfBuilder vrm_avatar() {
  static const char* const kBones[] = {"hips",         "spine",        "head",          "leftUpperArm",
                                       "leftLowerArm", "leftHand",     "rightUpperArm", "rightLowerArm",
                                       "rightHand",    "leftUpperLeg", "leftLowerLeg",  "leftFoot",
                                       "rightUpperLeg", "rightLowerLeg", "rightFoot"};
  GltfBuilder b = GltfBuilder::triangle();  // node 0 shows the mesh
  Json bones = Json::object();
  for (const char* name : kBones) {
    // Taken before the push, so it is the new node's own index: 1 for hips, whose parent is mesh
    // node 0, up to 15 for rightFoot. The line that sets the children relies on node - 1 being the
    // previous link.
    const std::uint64_t node = b.doc["nodes"].size();
    b.doc["nodes"].push_back(Json{{"name", name}, {"translation", {0.0, 0.1, 0.0}}});
    // A chain under the mesh node keeps every bone inside the scene.
    b.doc["nodes"][node - 1]["children"] = Json::array({node});
    bones[name] = Json{{"node", node}};
  }
  Json meta = Json::object();
  meta["name"] = "テストアバター";
  meta["licenseUrl"] = "https://example.com/license";
  meta["authors"] = Json::array({"作者"});
  meta["avatarPermission"] = "everyone";
  meta["commercialUsage"] = "personalNonProfit";
  meta["allowRedistribution"] = true;
  Json vrm = Json::object();
  vrm["specVersion"] = "1.0";
  vrm["meta"] = meta;
  vrm["humanoid"] = Json{{"humanBones", bones}};
  b.doc["extensionsUsed"] = Json::array({"VRMC_vrm"});
  b.doc["extensions"] = Json{{"VRMC_vrm", vrm}};
  return b;
}

GltfBuilder vrma_motion(float seconds) {
  GltfBuilder b;
  b.doc["nodes"] = Json::array({Json{{"name", "hips"}}});
  b.doc["scenes"] = Json::array({Json{{"nodes", {0}}}});
  b.doc["scene"] = 0u;
  // The times go in first, as accessor 0 and the first 8 bytes of the buffer; the two identity
  // rotations fill the 32 bytes after them. The motion duration test patches the times by that
  // layout.
  const std::size_t input = b.add_times({0.0f, seconds});
  const std::size_t output = b.add_accessor(b.add_view(floats({0, 0, 0, 1, 0, 0, 0, 1})), 5126, "VEC4", 2);
  Json animation = Json::object();
  animation["name"] = "wave";
  animation["samplers"] = Json::array({Json{{"input", std::uint64_t{input}}, {"output", std::uint64_t{output}}}});
  animation["channels"] = Json::array({Json{{"sampler", 0u}, {"target", Json{{"node", 0u}, {"path", "rotation"}}}}});
  b.doc["animations"] = Json::array({animation});
  Json vrma = Json::object();
  vrma["specVersion"] = "1.0";
  vrma["humanoid"] = Json{{"humanBones", Json{{"hips", Json{{"node", 0u}}}}}};
  b.doc["extensionsUsed"] = Json::array({"VRMC_vrm_animation"});
  b.doc["extensions"] = Json{{"VRMC_vrm_animation", vrma}};
  return b;
}

}  // namespace vornakel::asset_validation::testing
