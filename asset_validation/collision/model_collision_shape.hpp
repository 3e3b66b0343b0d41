#pragma once
// A triangle-mesh collision shape from a self-contained glTF model: every triangle of the
// meshes reachable from its scene in model space, degenerate ones dropped. Skinned and morphed
// meshes are refused, asking for a simplified shape instead.
#include <string>

#include "asset_validation/bytes.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// {"shape": "mesh", "vertices": [x, y, z, ...], "indices": [a, b, c, ...]}, or the refusal as a
// bare message (without code and without a closing "。").
Result<Json, std::string> build_model_collision_shape(Bytes model);

}  // namespace vornakel::asset_validation
