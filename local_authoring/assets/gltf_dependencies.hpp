#pragma once
// A model's buffers and images that name files by URI are resolved, through the completion's
// map from URI to asset id, to assets of the project and written into the model as Base64
// data URIs, so the stored model needs nothing beside it.
#include <filesystem>
#include <string>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The final model bytes: the input itself when no URI was replaced, else the rewritten glTF
// JSON (compact) or GLB. Every map entry must be used; nothing is written anywhere.
Result<std::string, CodeMessageError> check_gltf_dependencies(const std::filesystem::path& root, const Json& assets,
                                                              std::string model, const Json& dependencies);

}  // namespace vornakel::local_authoring
