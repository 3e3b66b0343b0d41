/*
 * Tests how asset ids are written into and read out of Markdown image addresses: percent encoding,
 * its reversal by `parse_asset_url`, and `rewrite_handout_markdown_assets`, which swaps mapped
 * ids. Each rewritten table text is also fed to `collect_markdown_image_asset_ids`, so the
 * rewriter and the collector must agree on what is an image.
 */
#include "support/json_text.hpp"
#include "validation/markdown/handout_markdown.hpp"
#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using Mapping = std::map<std::string, std::string>;

TEST(HandoutMarkdown, PercentEncoding) {
  // Encoding works on UTF-8 bytes: `ü` is C3 BC and becomes two escapes. A slash is escaped too.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain-id_1.2~", "plain-id_1.2~"},
      {"a b/c?", "a%20b%2Fc%3F"},
      {"ü", "%C3%BC"},
      {"%", "%25"},
  };
  for (const auto& [id, encoded] : cases) {
    EXPECT_EQ(percent_encode_asset_id(id), encoded);
    EXPECT_EQ(parse_asset_url("asset://" + std::string(encoded)), std::string(id));
  }
}

TEST(HandoutMarkdown, RewritesMappedAssetImages) {
  const Mapping mapping{{"x", "y"}, {"sp", "a b/ü"}};
  // Changed images come out in inline form with a double-quoted title, so a reference image gains
  // its own address while the definition line stays as it was. Images in code and unmapped ids are
  // left alone.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"no image (asset://x)", "no image (asset://x)"},
      {"![w](https://example.com/x.png) ![u](asset://other)", "![w](https://example.com/x.png) ![u](asset://other)"},
      {"![a](asset://x \"T\")", "![a](asset://y \"T\")"},
      {"![a]( <asset://x> 'T' )", "![a](asset://y \"T\")"},
      {"![a](asset://sp)", "![a](asset://a%20b%2F%C3%BC)"},
      {"![r][ref]\n\n[ref]: asset://x", "![r](asset://y)\n\n[ref]: asset://x"},
      {"![ref] and ![ref][]\n\n[ref]: asset://x", "![ref](asset://y) and ![ref](asset://y)\n\n[ref]: asset://x"},
      {"![outer ![inner](asset://x)](asset://x)", "![outer ![inner](asset://x)](asset://y)"},
      // The alternative text keeps its source bytes: escapes, references and markup stay.
      {"![a\\*b\\*](asset://x)", "![a\\*b\\*](asset://y)"},
      {"![&lt;b&gt; *em*](asset://x)", "![&lt;b&gt; *em*](asset://y)"},
      {"![a\\[b\\] [c] `]`](asset://x)", "![a\\[b\\] [c] `]`](asset://y)"},
      {"![a](asset://x 'say \"hi\" \\\\ &amp;lt;')", "![a](asset://y \"say \\\"hi\\\" \\\\ &amp;lt;\")"},
      {"`![a](asset://x)` ![b](asset://x)", "`![a](asset://x)` ![b](asset://y)"},
      {"    ![a](asset://x)\n", "    ![a](asset://x)\n"},
      {"```\n![a](asset://x)\n```\n", "```\n![a](asset://x)\n```\n"},
      // Spans the parser misplaces: an image over a line break, one on a lazy block-quote line.
      {"x ![a\nb](asset://x) y", "x ![a\nb](asset://y) y"},
      {"> q ![a](asset://x)\nlazy ![b](asset://x) z", "> q ![a](asset://y)\nlazy ![b](asset://y) z"},
      {"> `![c](asset://x)`\nlazy ![b](asset://x)", "> `![c](asset://x)`\nlazy ![b](asset://y)"},
      {"x ![a\r\nb](asset://x)\r\n", "x ![a\r\nb](asset://y)\r\n"},
      {"> ![a\n> b](asset://x) c", "> ![a\n> b](asset://y) c"},
      {"1. ![a\n   b](asset://x)", "1. ![a\n   b](asset://y)"},
      {"- item ![a](asset://x)\n  ![b](asset://x)", "- item ![a](asset://y)\n  ![b](asset://y)"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(rewrite_handout_markdown_assets(text, mapping), expected) << text;
    // The rewritten text names the mapped ids and no others.
    std::set<std::string> ids;
    for (const std::string& id : collect_markdown_image_asset_ids(text)) ids.insert(mapping.contains(id) ? mapping.at(id) : id);
    EXPECT_EQ(collect_markdown_image_asset_ids(rewrite_handout_markdown_assets(text, mapping)), ids) << text;
  }
  // An empty mapping changes nothing.
  EXPECT_EQ(rewrite_handout_markdown_assets("![a](asset://x)", {}), "![a](asset://x)");
}

}  // namespace
}  // namespace vornakel::validation
