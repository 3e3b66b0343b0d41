#include <cstdlib>
#include <fstream>

#include "support/json_text.hpp"
#include "validation/markdown/handout_markdown.hpp"
#include "validation/tests/rule_cases.hpp"

namespace vornakel::validation {
namespace {

using Mapping = std::map<std::string, std::string>;

TEST(HandoutMarkdown, PercentEncoding) {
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
  EXPECT_EQ(rewrite_handout_markdown_assets("![a](asset://x)", {}), "![a](asset://x)");
}

// Writes the image ids the collector finds in each text of VORNAKEL_MARKDOWN_IMAGES/texts.json
// to images.json beside it, and each text rewritten with every such id mapped to "new/" + id to
// rewritten.json, for the comparison with the reference parser.
TEST(MarkdownImageListing, WritesCollectedIds) {
  const char* dir = std::getenv("VORNAKEL_MARKDOWN_IMAGES");
  if (dir == nullptr) GTEST_SKIP() << "run by the end-to-end test";
  std::ifstream in(std::string(dir) + "/texts.json", std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto texts = support::parse_json_text(input);
  ASSERT_TRUE(texts && texts->is_array());
  Json images = Json::array();
  Json rewritten = Json::array();
  for (const Json& text : *texts) {
    Json ids = Json::array();
    Mapping mapping;
    for (const std::string& id : collect_markdown_image_asset_ids(*support::json_string(text))) {
      ids.push_back(id);
      mapping.emplace(id, "new/" + id);
    }
    images.push_back(std::move(ids));
    rewritten.push_back(rewrite_handout_markdown_assets(*support::json_string(text), mapping));
  }
  std::ofstream(std::string(dir) + "/images.json", std::ios::binary) << images.dump();
  std::ofstream(std::string(dir) + "/rewritten.json", std::ios::binary) << rewritten.dump();
}

}  // namespace
}  // namespace vornakel::validation
