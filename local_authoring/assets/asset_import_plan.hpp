#pragma once
// Which project asset each incoming asset record becomes when a document from elsewhere (a
// library scene) enters the project: an equal intact project asset, an equal asset added
// earlier in the same import, or a new record. Only plans; nothing is written.
#include <filesystem>
#include <map>
#include <string>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

struct NewImportedAsset {
  std::string source_id;
  Json record;
};

struct AssetImportPlan {
  std::map<std::string, std::string> mapping;       // source id -> target id, every source record
  std::map<std::string, NewImportedAsset> added;    // target id -> the record to add
};

// Dependencies first, so new records already name their targets; an asset the document's
// model LOD sets refer to never shares its target.
Result<AssetImportPlan, CodeMessageError> import_assets_for_document(
    const std::filesystem::path& root, const Json& project_assets, const Json& source_records, const Json& document,
    support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::local_authoring
