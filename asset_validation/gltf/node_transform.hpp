#pragma once
// A node's local matrix in single precision: its `matrix`, else translation × rotation × scale.
#include "asset_validation/gltf/gltf_document.hpp"
#include "runtime_core/mat4.hpp"

namespace vornakel::asset_validation::gltf {

inline runtime_core::Mat4f node_local_matrix(const Node& node) {
  if (node.matrix) return runtime_core::Mat4f{*node.matrix};
  return runtime_core::mat4_from_scale_rotation_translation(node.scale, node.rotation, node.translation);
}

}  // namespace vornakel::asset_validation::gltf
