#pragma once
// A triangle-mesh collision shape from a self-contained glTF model: every triangle of the
// meshes reachable from its scene in model space, degenerate ones dropped. Skinned and morphed
// meshes are refused, asking for a simplified shape instead.
#include <string>

#include "asset_validation/bytes.hpp"
#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/gltf/gltf_document.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// {"shape": "mesh", "vertices": [x, y, z, ...], "indices": [a, b, c, ...]}, or the refusal as a
// bare message (without code and without a closing "。"). Both arrays are typed number arrays
// (support/json_number_array.hpp): written, compared and measured as the arrays they stand for.
Result<Json, std::string> build_model_collision_shape(Bytes model);
// The same for a model whose container and document the glTF reader has already read from
// `model`, so the model check reads them once.
Result<Json, std::string> build_model_collision_shape(Bytes model, const GltfContainerView& container,
                                                      const gltf::Document& doc);

}  // namespace vornakel::asset_validation
