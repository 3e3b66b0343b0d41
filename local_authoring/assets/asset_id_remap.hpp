#pragma once
// Assets copied into a project under new ids: every reference to an old id inside imported JSON
// (a world document, a scene snapshot, a prefab, an asset record) is rewritten in place.
#include <map>
#include <string>

#include "support/json.hpp"

namespace vornakel::local_authoring {

using AssetIdMapping = std::map<std::string, std::string>;

// Never fails; ids the mapping does not hold stay as they are.
void remap_asset_ids_in_json(Json& value, const AssetIdMapping& mapping);

}  // namespace vornakel::local_authoring
