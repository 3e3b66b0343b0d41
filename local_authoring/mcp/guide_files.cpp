/*
 * Finds a guide file among the embedded ones and fills its slots in a single pass from left to
 * right. The lookup gives a view into the embedded bytes, while the filling builds a new string.
 */
#include "local_authoring/mcp/guide_files.hpp"

namespace vornakel::local_authoring::mcp {

std::string_view guide_file(std::string_view name) {
  for (const GuideFileEntry& entry : embedded_guide_files()) {
    // Table paths start with a slash, so "/api.md" matches "api.md". An empty path would make
    // substr(1) throw.
    if (entry.path.substr(1) == name)
      return {reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size()};
  }
  return {};
}

std::string fill_guide_slots(std::string_view text, std::span<const GuideSlot> slots) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t open = text.find("{{"); open != std::string_view::npos; open = text.find("{{", at)) {
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const GuideSlot* slot = nullptr;
    // The loop runs to the end, so of two slots with the same name the later one wins.
    for (const GuideSlot& candidate : slots)
      if (candidate.name == name) slot = &candidate;
    if (slot == nullptr) {
      // Only the two braces are copied and the search goes on right behind them, so a slot further
      // in is still found: in "{{x {{a}}" the name "x {{a" matches nothing, then "a" does.
      out += text.substr(at, open + 2 - at);
      at = open + 2;
      continue;
    }
    out += text.substr(at, open - at);
    out += slot->value;
    at = close + 2;
  }
  // Copies what follows the last slot, including an opening pair that is never closed.
  out += text.substr(at);
  return out;
}

}  // namespace vornakel::local_authoring::mcp
