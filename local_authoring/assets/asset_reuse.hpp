#pragma once
// Before an import copies an incoming asset's file, it looks for an asset that can stand for
// it: one the project holds (whose stored file still matches its record) or one this import
// already added. Tables are JSON objects keyed by asset id; sets are ordered by id.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// The text `content_hash` of every record, in key order (borrowed from the table).
std::vector<std::string_view> source_asset_content_hashes(const Json& source_table);

// The record's hash is in the set, and its file (a regular file directly under "assets/", 1 to
// 96 MiB, of the record's unsigned `size`) hashes to it. Any failure answers no.
bool asset_file_matches_record(const std::set<std::string, std::less<>>& hashes, const std::filesystem::path& root,
                               const Json& record);

// The ids of the project assets whose stored file matches, in key order.
std::vector<std::string> reusable_project_asset_ids(const Json& project_table,
                                                    const std::set<std::string, std::less<>>& hashes,
                                                    const std::filesystem::path& root);

// Same content, size, kind, MIME type, export rule, source and licence (also the licence in
// `metadata`), the candidate ready and not revoked, and the same dependency list.
bool asset_records_equivalent(const Json& source, const Json& candidate);

// What the import has chosen so far, for the acceptance of a candidate.
struct AssetReuseChoices {
  const std::set<std::string>& lod_set;    // ids the incoming model_lod_sets refer to
  std::string_view source_id;              // the incoming asset being handled
  const std::set<std::string>& taken;      // every target chosen so far
  const std::set<std::string>& lod_taken;  // targets chosen for incoming LOD assets
};

// An asset a LOD set refers to gets a target of its own, and such a target is never shared.
bool accept_asset_reuse_target(const AssetReuseChoices& choices, std::string_view candidate);

// A walk over the project table that can be resumed after the last entry it looked at.
class ReusableProjectAssetWalk {
 public:
  ReusableProjectAssetWalk(const Json& project_table, const std::set<std::string>& candidates);
  // The next id that is a candidate, equivalent to the source record and accepted.
  std::optional<std::string> next(const Json& source_record, const AssetReuseChoices& choices);

 private:
  const Json& table_;
  const std::set<std::string>& candidates_;
  Json::const_iterator position_;
};

}  // namespace vornakel::local_authoring
