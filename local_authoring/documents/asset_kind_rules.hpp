#pragma once
// Asset references of a world document that must name an asset of the right kind, and the
// ranges of the values beside them. The asset table maps asset id to an entry with `kind`.
// Each check answers nothing or the first broken rule's message.
#include <optional>
#include <string>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// Against the project's `assets`.
std::optional<std::string> check_document_asset_refs(const Json& value, const Json& project_assets);
// Against the asset entries of a world archive's manifest, keyed by id.
std::optional<std::string> check_archive_document_asset_refs(const Json& value, const Json& archive_assets);
// The texture rules of one material.
std::optional<std::string> check_material_asset_refs(const Json& material, const Json& assets);

}  // namespace vornakel::local_authoring
