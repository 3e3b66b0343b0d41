#pragma once
// A model's buffers and images that name files by URI are resolved, through the completion's
// map from URI to asset id, to assets of the project and written into the model as Base64
// data URIs, so the stored model needs nothing beside it.
#include <filesystem>
#include <optional>
#include <string>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// The rewritten model (compact glTF JSON, or a GLB) when some URI was replaced; nothing when
// the model stays as it is. Every map entry must be used; nothing is written anywhere.
Result<std::optional<std::string>, CodeMessageError> check_gltf_dependencies(const std::filesystem::path& root,
                                                                             const Json& assets, std::string_view model,
                                                                             const Json& dependencies);

}  // namespace vornakel::local_authoring
