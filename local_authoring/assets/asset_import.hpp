#pragma once
// Which project asset each asset record of an incoming document becomes: an equal asset the
// project holds with an intact file, an equal asset this import already made, or a new record.
// Only plans; the caller copies the files and inserts the records.
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "local_authoring/assets/asset_id_remap.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

struct NewAssetRecord {
  std::string source_id;
  Json record;  // the AssetRecord to add, its file still to be copied from the source's
};

struct AssetImportPlan {
  AssetIdMapping mapping;                        // source id -> target id, for every source record
  std::map<std::string, NewAssetRecord> added;   // by target id
};

// `project_assets` and `source_assets` are tables keyed by id; only `model_lod_sets` of the
// document is read. Works in dependency order: `invalid_request` when no record is ready.
Result<AssetImportPlan, CodeMessageError> import_assets_for_document(
    const std::filesystem::path& root, const Json& project_assets, const Json& source_assets, const Json& document,
    support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::local_authoring
