/*
 * Runs the asset id collectors on small JSON and Markdown texts and compares the resulting sets.
 * The tables cover which members name an asset, which subtrees are left out in document mode, and
 * how asset links in Markdown are decoded.
 */
#include <gtest/gtest.h>

#include "support/json_text.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::validation {
namespace {

using Ids = std::set<std::string>;

// The parse result is dereferenced unchecked, so each literal passed in must be valid JSON.
Ids collect(std::string_view json, AssetReferenceMode mode = AssetReferenceMode::document) {
  Ids ids;
  collect_referenced_asset_ids(*support::parse_json_text(json), ids, mode);
  return ids;
}

TEST(AssetReferences, MemberRules) {
  // In asset_refs and model_lod_sets the keys are ids too: {"x":{"asset":"z"}} gives both x and z.
  // Member names match case-sensitively.
  const std::pair<std::string_view, Ids> cases[] = {
      {R"({"asset_id": "", "panorama_asset_id": "a1", "_asset_id": "a0"})", {"a0", "a1"}},
      {R"({"asset_ids": ["a1", "", 5, "a2"]})", {"a1", "a2"}},
      {R"({"asset_refs": {"x": {"asset": "z"}, "y": null}})", {"x", "y", "z"}},
      {R"({"model_lod_sets": {"base": [{"asset_id": "lod1"}]}})", {"base", "lod1"}},
      {R"({"_asset_use_sources": {"asset_id": "u"}, "avatar_motion_sources": ["m"], "_avatar_set_sources": {"asset": "s"}})", {}},
      {R"({"assets": [{"asset_ref": "r"}, "t"], "dependency_asset_ids": ["d", "d"]})", {"d", "r", "t"}},
      {R"({"assets": {"asset_id": "walked"}})", {"walked"}},
      {R"([{"Asset_id": "case"}, {"asset_id": 5}])", {}},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(collect(json), expected) << json;
  // Archive mode enters _avatar_set_sources and so finds s, where the table above expects nothing
  // from the same member.
  EXPECT_EQ(collect(R"({"asset_ids": ["a", ""], "_avatar_set_sources": {"asset": "s"}})", AssetReferenceMode::archive),
            (Ids{"", "a", "s"}));
}

TEST(AssetReferences, MarkdownImageLinks) {
  // Ids are percent-decoded, so %41 becomes A. An image inside another image's alt text, or inside
  // a code span, does not count.
  const std::pair<std::string_view, Ids> cases[] = {
      {"no images here", {}},
      {"![a](asset://x) ![b](https://example.com/b.png) ![c](asset://%41)", {"A", "x"}},
      {"![a](asset://img%20one \"title\") `![b](asset://code)`", {"img one"}},
      {"![outer ![inner](asset://in)](asset://out)", {"out"}},
      {"![r][ref]\n\n[ref]: asset://refd", {"refd"}},
      {"![a](asset://) ![b](asset://%4) ![c](asset://%zz) ![d](asset://.) ![e](asset://a%09b)", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(collect_markdown_image_asset_ids(text), expected) << text;
  EXPECT_EQ(collect(R"j({"handouts": {"h": {"body": "![m](asset://map)"}}})j"), (Ids{"map"}));
  // The limit of 200 characters applies to the id after the scheme.
  EXPECT_FALSE(parse_asset_url("asset://" + std::string(201, 'a')));
  EXPECT_EQ(parse_asset_url("asset://" + std::string(200, 'a')), std::string(200, 'a'));
}

}  // namespace
}  // namespace vornakel::validation
