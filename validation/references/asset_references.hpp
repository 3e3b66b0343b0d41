#pragma once
// The asset ids a JSON tree refers to, recognised by member names wherever they stand, and
// the asset links in Markdown `body` texts.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/json.hpp"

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

// "asset://" + percent-encoded id -> the id (1 to 200 bytes of UTF-8, not "." or "..", no
// control characters); none for anything else.
std::optional<std::string> parse_asset_url(std::string_view destination);
// The ids of the asset images of a Markdown text (images inside another image's text excluded).
std::set<std::string> collect_markdown_image_asset_ids(std::string_view text);

}  // namespace vornakel::validation
