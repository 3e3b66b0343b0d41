#pragma once
// The VRM 1.0 rules of an avatar (a model whose extensions hold VRMC_vrm): version 1.0, sound
// licence metadata and a humanoid bone map with every required bone on its own node.
#include <cstddef>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// `document` is the model's glTF JSON, `node_count` the number of its nodes.
Result<void, CodeMessageError> validate_vrm_meta(const Json& document, std::size_t node_count);

}  // namespace vornakel::asset_validation
