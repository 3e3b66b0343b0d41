#pragma once
// A kept page (of messages, of log entries) as its compact text, joined from its entries' texts.
#include <string>

#include "support/json.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

// The page's text, kept once made; an entry's text is written from its value where missing.
template <class Page>
Json joined_page_text(Page& kept) {
  if (!kept.text.is_null()) return kept.text;
  std::size_t size = 2;
  for (auto& entry : kept.entries) {
    if (entry.text.empty()) entry.text = support::to_compact_json(entry.value);
    size += entry.text.size() + 1;
  }
  std::string text;
  text.reserve(size);
  text.push_back('[');
  for (const auto& entry : kept.entries) {
    if (text.size() > 1) text.push_back(',');
    text.append(entry.text);
  }
  text.push_back(']');
  kept.text = support::json_compact_kept_text_of_bytes(text);
  return kept.text;
}

}  // namespace vornakel::domain
