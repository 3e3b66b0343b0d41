#include "domain/objects/object_children_index.hpp"

#include <vector>

namespace vornakel::domain {

namespace {

// The keepers known on this thread, the innermost first.
thread_local ObjectChildrenInUse* innermost_keeper = nullptr;

// The members whose writes may change an object's effective parent, entry by entry.
constexpr std::string_view parent_maps[] = {"runtime_objects", "runtime_spawned"};

}  // namespace

void ObjectChildrenIndex::rebuild(const Json& state) {
  parent_of_.clear();
  children_of_.clear();
  // The links come in id order: each goes at the end of its map and of its parent's set.
  for (const EffectiveParentWalk::Link& link : EffectiveParentWalk(state).links()) {
    parent_of_.emplace_hint(parent_of_.end(), std::string(link.id), std::string(link.parent));
    auto children = children_of_.find(link.parent);
    if (children == children_of_.end()) children = children_of_.emplace(std::string(link.parent), TextSet{}).first;
    children->second.emplace_hint(children->second.end(), std::string(link.id));
  }
}

void ObjectChildrenIndex::unlink(std::string_view id) {
  const auto linked = parent_of_.find(id);
  if (linked == parent_of_.end()) return;
  if (const auto children = children_of_.find(linked->second); children != children_of_.end()) {
    if (const auto child = children->second.find(id); child != children->second.end()) children->second.erase(child);
    if (children->second.empty()) children_of_.erase(children);
  }
  parent_of_.erase(linked);
}

void ObjectChildrenIndex::link(std::string_view id, std::string_view parent) {
  parent_of_.emplace(std::string(id), std::string(parent));
  auto children = children_of_.find(parent);
  if (children == children_of_.end()) children = children_of_.emplace(std::string(parent), TextSet{}).first;
  children->second.emplace(std::string(id));
}

void ObjectChildrenIndex::refresh(const Json& state, std::string_view id) {
  const std::string* parent = EffectiveParentWalk(state).parent_of(id);
  const auto linked = parent_of_.find(id);
  if (parent != nullptr && linked != parent_of_.end() && linked->second == *parent) return;
  unlink(id);
  if (parent != nullptr) link(id, *parent);
}

IdSet ObjectChildrenIndex::subtree(std::span<const std::string> ids) const {
  IdSet found(ids.begin(), ids.end());
  std::vector<std::string_view> pending(ids.begin(), ids.end());
  while (!pending.empty()) {
    const std::string_view id = pending.back();
    pending.pop_back();
    const auto below = children_of_.find(id);
    if (below == children_of_.end()) continue;
    for (const std::string& child : below->second)
      if (found.emplace(child).second) pending.push_back(child);
  }
  return found;
}

IdSet ObjectChildrenIndex::subtree(std::string_view id) const {
  const std::string one(id);
  return subtree(std::span<const std::string>(&one, 1));
}

void ObjectParentWrites::hear(const StateWriteNotes::Written& written) {
  if (all) return;
  if (written.document || written.replaced.contains("document")) {
    all = true;
    return;
  }
  for (std::string_view key : parent_maps) {
    if (written.replaced.contains(key)) {
      all = true;
      return;
    }
    if (const auto entries = written.entries.find(key); entries != written.entries.end())
      for (const auto& [id, before] : entries->second) ids.insert(id);
  }
}

void ObjectParentWrites::apply(ObjectChildrenIndex& index, const Json& state) {
  if (all)
    index.rebuild(state);
  else
    for (const std::string& id : ids) index.refresh(state, id);
  *this = none();
}

ObjectChildrenInUse::ObjectChildrenInUse(ObjectChildrenKeeper& keeper) : keeper_(keeper), enclosing_(innermost_keeper) {
  innermost_keeper = this;
}

ObjectChildrenInUse::~ObjectChildrenInUse() {
  if (innermost_keeper == this) innermost_keeper = enclosing_;
}

const ObjectChildrenIndex* kept_object_children(const Json& state) {
  for (ObjectChildrenInUse* in_use = innermost_keeper; in_use != nullptr; in_use = in_use->enclosing_)
    if (const ObjectChildrenIndex* index = in_use->keeper_.object_children_of(state)) return index;
  return nullptr;
}

IdSet effective_subtree(const Json& state, std::span<const std::string> ids) {
  if (const ObjectChildrenIndex* kept = kept_object_children(state)) return kept->subtree(ids);
  return EffectiveParentWalk(state).subtree(ids);
}

IdSet effective_subtree(const Json& state, std::string_view id) {
  const std::string one(id);
  return effective_subtree(state, std::span<const std::string>(&one, 1));
}

}  // namespace vornakel::domain
