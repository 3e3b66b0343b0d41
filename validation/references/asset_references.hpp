#pragma once
// The asset ids a JSON tree refers to, recognised by member names wherever they stand, and
// the asset links in Markdown `body` texts.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "validation/markdown/handout_markdown.hpp"

namespace vornakel::validation {

enum class AssetReferenceMode {
  // Skips "_avatar_set_sources" and empty strings in id arrays.
  document,
  // Walks "_avatar_set_sources" like any member and collects empty strings in id arrays.
  archive,
};

// Adds every asset id that the value refers to; never fails.
void collect_referenced_asset_ids(const Json& value, std::set<std::string>& ids, AssetReferenceMode mode);
// The member rules for one member, then the walk of its value.
void collect_asset_ids_from_entry(std::string_view name, const Json& value, std::set<std::string>& ids,
                                  AssetReferenceMode mode);
// The member rules alone (for a caller walking the value itself): whether its value is walked.
bool collect_asset_ids_of_entry_itself(std::string_view name, const Json& value, std::set<std::string>& ids,
                                       AssetReferenceMode mode);

// Whether an asset slot that takes images only must refuse this entry of the caller's asset
// table: false for no entry and for the kinds image, texture and character_image.
bool asset_entry_has_non_image_kind(const Json* entry);

}  // namespace vornakel::validation
