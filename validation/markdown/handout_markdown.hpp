#pragma once
// Asset links in Markdown texts: an image whose destination is "asset://" followed by the
// percent-encoded asset id shows that project asset.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vornakel::validation {

inline constexpr std::size_t max_asset_url_id_bytes = 200;

// Letters, digits and "-._~" stay; every other byte becomes "%XX" (upper-case hex).
std::string percent_encode_asset_id(std::string_view id);
// "asset://" + percent-encoded id -> the id (1 to 200 bytes of UTF-8, not "." or "..", no
// control characters); none for anything else.
std::optional<std::string> parse_asset_url(std::string_view destination);
// The ids of the asset images of a Markdown text (images inside another image's text excluded).
std::set<std::string> collect_markdown_image_asset_ids(std::string_view text);
// Points the asset images whose id `mapping` holds at the mapped ids, written in the inline
// form; everything else is copied byte for byte, the alternative text of a rewritten image too.
std::string rewrite_handout_markdown_assets(std::string_view text, const std::map<std::string, std::string>& mapping);

}  // namespace vornakel::validation
