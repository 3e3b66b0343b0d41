/*
 * Lists the ids of an objects map with every parent ahead of its children, or returns an error
 * when parent links form a loop. Entries are gathered in key order and linked to parents by index,
 * then visited by order number and id. Each visit climbs to a root or an already placed ancestor
 * and writes its path out backwards.
 */
#include "runtime_core/hierarchy/object_hierarchy.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vornakel::runtime_core {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Maps a double onto a signed integer whose order is the IEEE 754 total order (-0 before +0).
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  // For a negative value the mask is every bit but the sign, so larger magnitudes sort lower: -0.0
  // becomes -1, while +0.0 stays 0.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double sort_number(const Json& object) {
  const Json* order = support::json_member(object, "order");
  if (order == nullptr) return 0.0;
  return support::json_number(*order).value_or(0.0);
}

struct Entry {
  std::string_view id;
  std::int64_t key;
  std::size_t parent = kNone;
};

}  // namespace

Result<std::vector<std::string>, std::string> check_object_hierarchy_cycles(const Json& objects) {
  if (!objects.is_object()) return std::vector<std::string>{};
  std::vector<Entry> entries;
  entries.reserve(objects.size());
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    entries.push_back({it.key(), total_order_key(sort_number(it.value()))});
  }
  // The map iterates in byte order of its keys, so a parent is found by binary search.
  std::size_t index = 0;
  for (auto it = objects.begin(); it != objects.end(); ++it, ++index) {
    const std::string* parent = support::json_string_member(it.value(), "parent_id");
    if (parent == nullptr) continue;
    const auto found = std::lower_bound(entries.begin(), entries.end(), std::string_view(*parent),
                                        [](const Entry& e, std::string_view id) { return e.id < id; });
    // A parent_id that matches no entry leaves kNone, so that object counts as a root.
    if (found != entries.end() && found->id == *parent) {
      entries[index].parent = static_cast<std::size_t>(found - entries.begin());
    }
  }

  std::vector<std::size_t> sorted(entries.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    // Integer keys keep this a strict ordering even for NaN, which std::sort needs.
    if (entries[a].key != entries[b].key) return entries[a].key < entries[b].key;
    return entries[a].id < entries[b].id;
  });

  std::vector<bool> placed(entries.size(), false);
  // The walk in which an id was last met; walk numbers start at 1.
  std::vector<std::size_t> met_in_walk(entries.size(), 0);
  std::vector<std::size_t> path;
  std::vector<std::string> out;
  out.reserve(entries.size());
  std::size_t walk = 0;
  for (std::size_t start : sorted) {
    ++walk;
    path.clear();
    for (std::size_t current = start; current != kNone && !placed[current]; current = entries[current].parent) {
      // Earlier walks placed all they met, so only a loop, including an object naming itself, gets
      // here.
      if (met_in_walk[current] == walk) return std::unexpected(std::string("オブジェクトの親子関係が循環しています。"));
      met_in_walk[current] = walk;
      path.push_back(current);
    }
    // With c under b under a, starting at c gives path c, b, a and output a, b, c.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      placed[*it] = true;
      out.emplace_back(entries[*it].id);
    }
  }
  return out;
}

}  // namespace vornakel::runtime_core
