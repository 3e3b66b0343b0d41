#pragma once
// Builds small glTF models for the tests: one binary buffer filled view by view, written as a
// GLB or as glTF JSON text with the buffer embedded as a Base64 data URI.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace vornakel::asset_validation::testing {

class GltfBuilder {
 public:
  GltfBuilder();

  Json doc;
  std::string bin;

  // Appends bytes at a 4-byte boundary and adds a buffer view over them; returns its index.
  std::size_t add_view(const std::string& bytes, std::optional<std::uint64_t> stride = std::nullopt);
  // Adds an accessor; returns its index.
  std::size_t add_accessor(std::optional<std::size_t> view, std::uint32_t component_type, const char* type,
                           std::uint64_t count, Json extra = Json::object());

  std::size_t add_positions(const std::vector<float>& xyz);  // FLOAT VEC3 with exact min and max
  std::size_t add_indices(const std::vector<std::uint16_t>& indices);
  std::size_t add_times(const std::vector<float>& seconds);  // FLOAT SCALAR with min and max
  // A mesh with one primitive and a node that shows it, listed in scene 0; returns the node.
  std::size_t add_mesh_node(std::size_t positions, std::optional<std::size_t> indices = std::nullopt,
                            std::uint32_t mode = 4);

  // A triangle, one node, one scene.
  static GltfBuilder triangle();

  // Header, JSON chunk padded with spaces, BIN chunk padded with zeros (when there is data).
  std::string glb() const;
  // JSON text with buffers[0] as a data URI.
  std::string gltf_text() const;
};

std::string floats(const std::vector<float>& values);
std::string u16s(const std::vector<std::uint16_t>& values);
std::string u32s(const std::vector<std::uint32_t>& values);
// A GLB around any JSON text and optional BIN bytes (no padding added).
std::string raw_glb(const std::string& json, const std::optional<std::string>& bin, std::uint32_t version = 2);

// A VRM 1.0 avatar: the 15 required bones on a node chain, one triangle mesh.
GltfBuilder vrm_avatar();
// A VRMA motion lasting `seconds`: one rotation channel on node 0.
GltfBuilder vrma_motion(float seconds);

}  // namespace vornakel::asset_validation::testing
