#include <gtest/gtest.h>

#include <string>

#include "support/json_text.hpp"
#include "validation/markdown/markdown_view.hpp"

namespace vornakel::validation {
namespace {

std::string blocks_of(std::string_view text) { return support::to_compact_json(markdown_view(text)["blocks"]); }

TEST(MarkdownView, BlocksAndInlines) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "[]"},
      {"# 題\n\n本文 *強調* と **太字**",
       R"([{"children":[{"text":"題","type":"text"}],"level":1,"type":"heading"},)"
       R"({"children":[{"text":"本文 ","type":"text"},{"children":[{"text":"強調","type":"text"}],"type":"emphasis"},)"
       R"({"text":" と ","type":"text"},{"children":[{"text":"太字","type":"text"}],"type":"strong"}],"type":"paragraph"}])"},
      {"a\nb  \nc `x`",
       R"([{"children":[{"text":"a","type":"text"},{"type":"softbreak"},{"text":"b","type":"text"},{"type":"linebreak"},)"
       R"({"text":"c ","type":"text"},{"text":"x","type":"code"}],"type":"paragraph"}])"},
      {"3. a\n4. b\n",
       R"([{"children":[{"children":[{"children":[{"text":"a","type":"text"}],"type":"paragraph"}],"type":"item"},)"
       R"({"children":[{"children":[{"text":"b","type":"text"}],"type":"paragraph"}],"type":"item"}],)"
       R"("ordered":true,"start":3,"tight":true,"type":"list"}])"},
      {"> 引用\n\n***\n\n```lua\nx = 1\n```",
       R"([{"children":[{"children":[{"text":"引用","type":"text"}],"type":"paragraph"}],"type":"quote"},{"type":"rule"},)"
       R"({"info":"lua","text":"x = 1\n","type":"code_block"}])"},
      // A link is its text and address; nothing of it is followed here.
      {"[塔](https://example.com/t \"北\")",
       R"([{"children":[{"children":[{"text":"塔","type":"text"}],"title":"北","type":"link","url":"https://example.com/t"}],"type":"paragraph"}])"},
      // Raw HTML is text to show, never markup.
      {"<div>x</div>\n\na <i>b</i>",
       R"([{"text":"<div>x</div>\n","type":"html_block"},{"children":[{"text":"a ","type":"text"},{"text":"<i>","type":"html"},)"
       R"({"text":"b","type":"text"},{"text":"</i>","type":"html"}],"type":"paragraph"}])"},
  };
  for (const auto& [text, blocks] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(blocks_of(text), blocks);
  }
}

// An asset image names its asset as the asset link rule reads the address; any other image
// keeps its address. The alternative text is the text inside, an image inside it included.
TEST(MarkdownView, Images) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"![地図](asset://map%20%E2%85%A0 \"城\")", R"({"alt":"地図","asset_id":"map Ⅰ","title":"城","type":"image"})"},
      {"![w](https://example.com/x.png)", R"({"alt":"w","title":"","type":"image","url":"https://example.com/x.png"})"},
      {"![bad](asset://%zz)", R"({"alt":"bad","title":"","type":"image","url":"asset://%zz"})"},
      {"![a ![b](asset://x) *c*\nd](asset://y)", R"({"alt":"a b c d","asset_id":"y","title":"","type":"image"})"},
      {"![r][ref]\n\n[ref]: asset://x", R"({"alt":"r","asset_id":"x","title":"","type":"image"})"},
  };
  for (const auto& [text, image] : cases) {
    SCOPED_TRACE(text);
    const Json blocks = markdown_view(text)["blocks"];
    ASSERT_EQ(blocks.size(), 1u) << blocks;
    EXPECT_EQ(support::to_compact_json(blocks[0]["children"][0]), image);
  }
  EXPECT_EQ(blocks_of("`![a](asset://x)`"), R"j([{"children":[{"text":"![a](asset://x)","type":"code"}],"type":"paragraph"}])j");
}

// Quotes nested past the limit are not opened; their text stays in the deepest one shown.
TEST(MarkdownView, DeepNestingIsCut) {
  std::string text(200, '>');
  text += " 深い";
  const Json blocks = markdown_view(text)["blocks"];
  std::size_t depth = 0;
  const Json* at = &blocks;
  while (at->is_array() && !at->empty() && support::member_equals_text((*at)[0], "type", "quote")) {
    ++depth;
    at = &(*at)[0]["children"];
  }
  EXPECT_EQ(depth, markdown_view_depth_limit);
  EXPECT_EQ(support::to_compact_json(*at), R"([{"text":"深い","type":"text"}])");
}

}  // namespace
}  // namespace vornakel::validation
