#pragma once
// The one rewrite of asset ids in JSON that enters a project under new asset ids (prefab files,
// library scenes): every member that names an asset, the keys of id-keyed tables, id lists and
// the image links of handout Markdown.
#include <map>
#include <string>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// In place; ids the mapping does not hold stay as they are.
void remap_asset_ids_in_json(Json& value, const std::map<std::string, std::string>& mapping);

}  // namespace vornakel::local_authoring
