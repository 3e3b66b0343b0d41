#include "support/json_copy.hpp"

#include <algorithm>
#include <future>
#include <iterator>
#include <utility>
#include <vector>

#include "support/beside_thread.hpp"

namespace vornakel::support {

namespace {

// Fewer entries than this are not worth a thread.
constexpr std::size_t kSliceEntries = 256;
constexpr std::size_t kMostThreads = 4;

// A run of `count` entries of one member, which a thread copies (keys and values) into a table
// of their own; its nodes are then moved into the copy's table as they are.
struct Slice {
  const std::string* key;
  Json::object_t::const_iterator begin;
  std::size_t count;
  Json::object_t entries;
};

void copy_entries(Slice& slice) {
  auto entry = slice.begin;
  for (std::size_t i = 0; i < slice.count; ++i, ++entry) slice.entries.emplace_hint(slice.entries.end(), entry->first, entry->second);
}

bool sliced(const Json& member) { return member.is_object() && member.size() >= kSliceEntries; }

// The entries of the members copied in slices.
std::size_t large_entries_of(const Json::object_t& members) {
  std::size_t large_entries = 0;
  for (const auto& [key, member] : members)
    if (sliced(member)) large_entries += member.size();
  return large_entries;
}

// How many threads copy that many entries (1: this one alone).
std::size_t copying_threads(std::size_t large_entries) { return runs_beside(large_entries, kSliceEntries, kMostThreads); }

}  // namespace

bool copies_in_slices(const Json& value) {
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  return members != nullptr && copying_threads(large_entries_of(*members)) >= 2;
}

Json copy_json_in_slices(const Json& value) {
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  if (members == nullptr) return value;
  const std::size_t large_entries = large_entries_of(*members);
  const std::size_t threads = copying_threads(large_entries);
  if (threads < 2) return value;

  // Each large member cut into runs of about the same number of entries, in order.
  const std::size_t per_slice = (large_entries + threads - 1) / threads;
  std::vector<Slice> slices;
  for (const auto& [key, member] : *members) {
    if (!sliced(member)) continue;
    const Json::object_t& entries = *member.get_ptr<const Json::object_t*>();
    auto begin = entries.begin();
    for (std::size_t left = entries.size(); left > 0;) {
      const std::size_t count = std::min(per_slice, left);
      slices.push_back(Slice{&key, begin, count, {}});
      left -= count;
      if (left > 0) std::advance(begin, count);
    }
  }
  // The first slice is copied here, the others beside it.
  std::vector<std::future<void>> others;
  others.reserve(slices.size());
  for (std::size_t i = 1; i < slices.size(); ++i) {
    Slice& slice = slices[i];
    others.push_back(beside_this_thread([&slice] { copy_entries(slice); }));
  }
  copy_entries(slices.front());
  Json copy = Json::object();
  Json::object_t& out = *copy.get_ptr<Json::object_t*>();
  for (const auto& [key, member] : *members)
    if (!sliced(member)) out.emplace_hint(out.end(), key, member);
  for (std::future<void>& other : others) other.get();

  // Each member's slices joined in order: the first becomes its table, the nodes of the others
  // are moved in after it.
  Json::object_t* entries = nullptr;
  const std::string* table = nullptr;
  for (Slice& slice : slices) {
    if (slice.key != table) {
      table = slice.key;
      entries = out.emplace(*table, Json::object()).first->second.get_ptr<Json::object_t*>();
      entries->swap(slice.entries);
      continue;
    }
    while (!slice.entries.empty()) entries->insert(entries->end(), slice.entries.extract(slice.entries.begin()));
  }
  return copy;
}

}  // namespace vornakel::support
