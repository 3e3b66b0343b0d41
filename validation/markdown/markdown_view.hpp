#pragma once
// A handout's Markdown read as the session draws it: CommonMark with every extension off, as a
// tree of plain values that a page builds its elements from. Nothing in it is markup to insert:
// raw HTML comes out as its text, and an image names the project asset its "asset://" address
// points to (the asset link rule of handout_markdown.hpp) instead of an address to load.
//
// {"blocks": [node ...]}, a node being {"type": T, ...}:
//   containers, with "children": "quote", "list" ("ordered", "start", "tight"), "item",
//     "paragraph", "heading" ("level"), "emphasis", "strong", "link" ("url", "title");
//   leaves: "code_block" ("info", "text"), "html_block" ("text"), "rule", "text" ("text"),
//     "code" ("text"), "html" ("text"), "softbreak", "linebreak",
//     "image" ("alt", "title", and "asset_id" for an asset image, else "url").
// Containers nested deeper than `markdown_view_depth_limit` are not opened: what they hold
// joins the deepest container shown, so no text is lost and the tree stays shallow.
#include <cstddef>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::validation {

inline constexpr std::size_t markdown_view_depth_limit = 32;

Json markdown_view(std::string_view text);

}  // namespace vornakel::validation
