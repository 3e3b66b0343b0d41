#include "validation/references/asset_references.hpp"

#include <memory>

#include <cmark.h>

#include "support/utf8.hpp"

namespace vornakel::validation {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with_asset_id(std::string_view name) {
  constexpr std::string_view suffix = "_asset_id";
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

void add_string_elements(const Json& array, std::set<std::string>& ids, AssetReferenceMode mode) {
  for (const Json& element : array) {
    const std::string* text = support::json_string(element);
    if (text == nullptr) continue;
    if (text->empty() && mode == AssetReferenceMode::document) continue;
    ids.insert(*text);
  }
}

}  // namespace

std::optional<std::string> parse_asset_url(std::string_view destination) {
  constexpr std::string_view prefix = "asset://";
  if (destination.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string id;
  for (std::size_t i = prefix.size(); i < destination.size(); ++i) {
    if (destination[i] != '%') {
      id += destination[i];
      continue;
    }
    if (i + 2 >= destination.size()) return std::nullopt;
    const int high = hex_value(destination[i + 1]);
    const int low = hex_value(destination[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    id += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!support::is_valid_utf8(id) || id.empty() || id.size() > 200 || id == "." || id == "..") return std::nullopt;
  if (support::contains_control_character(id)) return std::nullopt;
  return id;
}

std::set<std::string> collect_markdown_image_asset_ids(std::string_view text) {
  std::set<std::string> ids;
  if (text.find('!') == std::string_view::npos) return ids;
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> root(
      cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
  if (!root) return ids;
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(root.get()), &cmark_iter_free);
  int depth = 0;
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (cmark_node_get_type(node) != CMARK_NODE_IMAGE) continue;
    if (event == CMARK_EVENT_ENTER) {
      const char* url = cmark_node_get_url(node);
      if (depth == 0 && url != nullptr)
        if (auto id = parse_asset_url(url)) ids.insert(std::move(*id));
      ++depth;
    } else if (event == CMARK_EVENT_EXIT) {
      --depth;
    }
  }
  return ids;
}

void collect_asset_ids_from_entry(std::string_view name, const Json& value, std::set<std::string>& ids,
                                  AssetReferenceMode mode) {
  if (name == "_asset_use_sources" || name == "avatar_motion_sources") return;
  if (name == "_avatar_set_sources" && mode == AssetReferenceMode::document) return;
  if (name == "asset" || name == "asset_id" || name == "asset_ref" || ends_with_asset_id(name)) {
    if (const std::string* text = support::json_string(value); text != nullptr && !text->empty()) ids.insert(*text);
  }
  if (name == "body") {
    if (const std::string* text = support::json_string(value)) ids.merge(collect_markdown_image_asset_ids(*text));
  } else if (name == "assets" || name == "asset_ids" || name == "dependency_asset_ids") {
    if (value.is_array()) add_string_elements(value, ids, mode);
  } else if (name == "asset_refs" || name == "model_lod_sets") {
    if (value.is_object())
      for (const auto& [key, ignored] : value.items()) ids.insert(key);
  }
  collect_referenced_asset_ids(value, ids, mode);
}

void collect_referenced_asset_ids(const Json& value, std::set<std::string>& ids, AssetReferenceMode mode) {
  if (value.is_array()) {
    for (const Json& element : value) collect_referenced_asset_ids(element, ids, mode);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) collect_asset_ids_from_entry(key, member, ids, mode);
  }
}

}  // namespace vornakel::validation
