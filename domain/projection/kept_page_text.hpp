#pragma once
// A kept page (of messages, of log entries) as its compact text, joined from its entries' texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

// The page's text for one view, joined straight into the value the view holds: the entries'
// texts are kept (an entry's text is written from its value where missing), the page's is not,
// since a page that changed is joined once for the one view that asks, and a copy of a kept
// page's text would cost as much as joining it again.
// The page's entries' texts (each written from its value where missing), in order.
template <class Page>
std::vector<const std::string*> page_entry_texts(Page& kept) {
  std::vector<const std::string*> texts;
  texts.reserve(kept.entries.size());
  for (auto& entry : kept.entries) {
    if (entry.text.empty()) entry.text = support::to_compact_json(entry.value);
    texts.push_back(&entry.text);
  }
  return texts;
}

// The texts joined as a list, straight into the value the view holds.
inline Json joined_texts(const std::vector<const std::string*>& texts) {
  std::size_t size = 2;
  for (const std::string* entry : texts) size += entry->size() + 1;
  std::vector<std::uint8_t> text;
  text.reserve(size);
  text.push_back('[');
  for (const std::string* entry : texts) {
    if (text.size() > 1) text.push_back(',');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->data());
    text.insert(text.end(), bytes, bytes + entry->size());
  }
  text.push_back(']');
  return support::json_compact_kept_text_of_bytes(std::move(text));
}

template <class Page>
Json joined_page_text(Page& kept) {
  return joined_texts(page_entry_texts(kept));
}

}  // namespace vornakel::domain
