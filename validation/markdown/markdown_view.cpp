/*
 * Parses Markdown with cmark and turns the syntax tree into nested Json nodes in one pass of the
 * iterator, without recursion. Entering a container adds its node to the innermost open list and
 * makes its own children list the current one; leaving it restores the outer list. Leaves go
 * through append, which joins neighbouring text. While an image is open, the nodes inside it feed
 * its alternative text instead of the tree.
 */
#include "validation/markdown/markdown_view.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <cmark.h>

#include "validation/markdown/handout_markdown.hpp"

namespace vornakel::validation {
namespace {

using Document = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;
using Iterator = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>;

// cmark owns the literal, so it is copied here and stays usable after the tree is freed. Null
// becomes an empty string, since building a std::string from null is undefined.
std::string literal_of(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal != nullptr ? literal : "";
}
std::string text_of(const char* text) { return text != nullptr ? text : ""; }

// The node a container starts, without its children; null for every other kind.
Json container_of(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_BLOCK_QUOTE: return Json{{"type", "quote"}};
    case CMARK_NODE_LIST:
      // The start is clamped before the unsigned cast, since -1 would otherwise become a huge
      // number.
      return Json{{"type", "list"},
                  {"ordered", cmark_node_get_list_type(node) == CMARK_ORDERED_LIST},
                  {"start", static_cast<std::uint64_t>(std::max(cmark_node_get_list_start(node), 0))},
                  {"tight", cmark_node_get_list_tight(node) != 0}};
    case CMARK_NODE_ITEM: return Json{{"type", "item"}};
    case CMARK_NODE_PARAGRAPH: return Json{{"type", "paragraph"}};
    case CMARK_NODE_HEADING:
      return Json{{"type", "heading"}, {"level", static_cast<std::uint64_t>(std::max(cmark_node_get_heading_level(node), 1))}};
    case CMARK_NODE_EMPH: return Json{{"type", "emphasis"}};
    case CMARK_NODE_STRONG: return Json{{"type", "strong"}};
    case CMARK_NODE_LINK:
      return Json{{"type", "link"}, {"url", text_of(cmark_node_get_url(node))}, {"title", text_of(cmark_node_get_title(node))}};
    default: return nullptr;
  }
}

// A leaf: text, code, raw HTML as its text, breaks and rules.
Json leaf_of(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT: return Json{{"type", "text"}, {"text", literal_of(node)}};
    case CMARK_NODE_CODE: return Json{{"type", "code"}, {"text", literal_of(node)}};
    case CMARK_NODE_HTML_INLINE: return Json{{"type", "html"}, {"text", literal_of(node)}};
    case CMARK_NODE_SOFTBREAK: return Json{{"type", "softbreak"}};
    case CMARK_NODE_LINEBREAK: return Json{{"type", "linebreak"}};
    case CMARK_NODE_CODE_BLOCK:
      return Json{{"type", "code_block"}, {"info", text_of(cmark_node_get_fence_info(node))}, {"text", literal_of(node)}};
    case CMARK_NODE_HTML_BLOCK: return Json{{"type", "html_block"}, {"text", literal_of(node)}};
    case CMARK_NODE_THEMATIC_BREAK: return Json{{"type", "rule"}};
    default: return nullptr;
  }
}

// Runs of text come from the parser in pieces; the view holds each run once.
void append(Json& children, Json node) {
  // Yields the string to extend in place, or null for other kinds: a code leaf also has a "text"
  // member but must stay separate.
  const auto text_in = [](Json& at) -> std::string* {
    return support::member_equals_text(at, "type", "text") ? support::json_member(at, "text")->get_ptr<std::string*>() : nullptr;
  };
  std::string* more = text_in(node);
  std::string* last = more != nullptr && !children.empty() ? text_in(children.back()) : nullptr;
  if (last != nullptr) {
    *last += *more;
    return;
  }
  children.push_back(std::move(node));
}

}  // namespace

Json markdown_view(std::string_view text) {
  Json view{{"blocks", Json::array()}};
  // Declared before the iterator, so the iterator is freed first, while the tree it walks still
  // exists.
  Document root(cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
  if (!root) return view;
  Iterator iter(cmark_iter_new(root.get()), &cmark_iter_free);
  // The children lists of the containers open now, the outermost first; for every container
  // entered, whether it was opened (one past the depth limit is not).
  std::vector<Json*> open{&view["blocks"]};
  std::vector<bool> opened;
  // An image being read: its alternative text gathers the text inside it, images inside it too.
  Json image;
  std::string alt;
  int image_depth = 0;
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_DOCUMENT) continue;
    if (type == CMARK_NODE_IMAGE) {
      // The counter rises for nested images too, but just the outermost starts a node. For ![a
      // ![b](y) c](x) the depth goes 1, 2, 1, 0 and the alternative text becomes "a b c".
      if (event == CMARK_EVENT_ENTER && image_depth++ == 0) {
        const std::string url = text_of(cmark_node_get_url(node));
        image = Json{{"type", "image"}, {"title", text_of(cmark_node_get_title(node))}};
        alt.clear();
        if (auto id = parse_asset_url(url)) image["asset_id"] = std::move(*id);
        else image["url"] = url;
      } else if (event == CMARK_EVENT_EXIT && --image_depth == 0) {
        image["alt"] = std::move(alt);
        append(*open.back(), std::move(image));
      }
      continue;
    }
    // Containers inside an image are skipped on both enter and exit, which keeps the opened stack
    // balanced.
    if (image_depth > 0) {
      if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE)
        alt += literal_of(node);
      else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
        alt += ' ';
      continue;
    }
    if (Json container = container_of(node); !container.is_null()) {
      if (event == CMARK_EVENT_EXIT) {
        // Pops a list only if the matching entry pushed one; otherwise leaving a container past
        // the limit would close an outer one.
        if (opened.back()) open.pop_back();
        opened.pop_back();
        continue;
      }
      // The open stack also holds the top-level list, so 32 nested containers give a size of 33
      // and the next one finds no room.
      const bool room = open.size() <= markdown_view_depth_limit;
      opened.push_back(room);
      if (!room) continue;
      container["children"] = Json::array();
      open.back()->push_back(std::move(container));
      // This pointer stays valid while the container is open: the parent's list can grow again
      // only after this entry is popped, so nothing moves the node meanwhile.
      open.push_back(&open.back()->back()["children"]);
      continue;
    }
    if (Json leaf = leaf_of(node); !leaf.is_null()) append(*open.back(), std::move(leaf));
  }
  return view;
}

}  // namespace vornakel::validation
