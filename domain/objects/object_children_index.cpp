/*
 * Answers subtree and ancestor questions from two layers: compact arrays filled by one full read
 * of the state, and maps of the objects read again since, which win for their ids. Write notes are
 * gathered into a set of ids, or a flag for all of them, and then applied as single refreshes or
 * one rebuild. The free functions and EffectiveTree ask the index a keeper holds for the state and
 * otherwise walk the state itself. An index answers for the state as last read, so writes must be
 * applied before it is asked.
 */
#include "domain/objects/object_children_index.hpp"

#include <algorithm>
#include <unordered_map>

#include "domain/session/state_access.hpp"
#include <vector>

namespace vornakel::domain {

namespace {

// The members whose writes may change an object's effective parent, entry by entry.
constexpr std::string_view parent_maps[] = {"runtime_objects", "runtime_spawned"};

}  // namespace

void ObjectChildrenIndex::rebuild(const Json& state) {
  text_.clear();
  links_.clear();
  parents_.clear();
  children_.clear();
  moved_.clear();
  moved_children_.clear();
  const std::vector<EffectiveParentWalk::Link> links = EffectiveParentWalk(state).links();
  std::size_t room = 0;
  for (const EffectiveParentWalk::Link& link : links) room += link.id.size();
  // Every id once; each parent once, so at most as much again.
  std::size_t parent_room = 0;
  for (const EffectiveParentWalk::Link& link : links) parent_room += link.parent.size();
  text_.reserve(room + parent_room);
  const auto append = [this](std::string_view part) {
    // The offset is taken before the append, while the end of the text is still where this part
    // will start.
    const Piece piece{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(part.size())};
    text_.append(part);
    return piece;
  };
  // Each parent gets a slot the first time it is named; most objects hang from the parent the
  // one before them hangs from, which is then not looked up again.
  std::unordered_map<std::string_view, std::uint32_t> slot_of;
  std::vector<Parent> slots;
  std::vector<std::uint32_t> link_slot(links.size());
  std::string_view last_parent;
  std::uint32_t last_slot = 0;
  links_.reserve(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    const EffectiveParentWalk::Link& link = links[i];
    // The test for no slots is needed because last_parent starts out empty and would match an
    // empty parent id before any slot exists.
    if (slots.empty() || link.parent != last_parent) {
      const auto [slot, added] = slot_of.try_emplace(link.parent, static_cast<std::uint32_t>(slots.size()));
      if (added) slots.push_back(Parent{append(link.parent), 0, 0});
      last_parent = link.parent;
      last_slot = slot->second;
    }
    // The link shares its parent's piece, so a parent with many children is stored once as a
    // parent.
    links_.push_back(Link{append(link.id), slots[last_slot].id});
    link_slot[i] = last_slot;
    ++slots[last_slot].end;  // a count until the ranges are laid out
  }
  // The parents in byte order, each with a range of children_ as long as its count; the links
  // are placed in id order, so each range is in id order.
  std::vector<std::uint32_t> order(slots.size());
  for (std::uint32_t slot = 0; slot < order.size(); ++slot) order[slot] = slot;
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t left, std::uint32_t right) { return text(slots[left].id) < text(slots[right].id); });
  std::uint32_t next = 0;
  parents_.reserve(slots.size());
  // With links a under r, b under r and c under a, the counts are r 2 and a 1. In byte order a
  // gets the range from 0 and r the range from 1, and children_ becomes 2, 0, 1.
  for (const std::uint32_t slot : order) {
    const std::uint32_t count = slots[slot].end;
    // Both ends start at the front of the range; placing the children below moves end to its final
    // position.
    slots[slot].begin = slots[slot].end = next;
    next += count;
  }
  children_.resize(links.size());
  for (std::uint32_t i = 0; i < link_slot.size(); ++i) children_[slots[link_slot[i]].end++] = i;
  // Copied only now, since before the children were placed every range was still empty.
  for (const std::uint32_t slot : order) parents_.push_back(slots[slot]);
}

// An entry in moved_ decides even when it holds no parent. Nullopt does not tell an object without
// a parent from an unknown id. The view points into the index and lasts until the next rebuild or
// refresh.
std::optional<std::string_view> ObjectChildrenIndex::parent_of(std::string_view id) const {
  if (!moved_.empty())
    if (const auto moved = moved_.find(id); moved != moved_.end())
      return moved->second ? std::optional<std::string_view>(*moved->second) : std::nullopt;
  const auto linked = std::lower_bound(links_.begin(), links_.end(), id,
                                       [this](const Link& link, std::string_view wanted) { return text(link.id) < wanted; });
  if (linked == links_.end() || text(linked->id) != id) return std::nullopt;
  return text(linked->parent);
}

// Records a changed parent in the moved maps and leaves the arrays as they are. With 800 links
// read whole the limit is 32 + 100 = 132, so the 133rd moved object causes a rebuild, which
// empties the maps again.
void ObjectChildrenIndex::refresh(const Json& state, std::string_view id) {
  const std::string* parent = EffectiveParentWalk(state).parent_of(id);
  const std::optional<std::string_view> held = parent_of(id);
  // An unchanged parent adds no entry, so writes to other members of an object do not bring the
  // rebuild closer.
  if (parent != nullptr ? held && *held == *parent : !held) return;
  auto moved = moved_.find(id);
  if (moved == moved_.end()) {
    moved = moved_.emplace(std::string(id), std::nullopt).first;
  } else if (moved->second) {
    // An object moved from r to s and then to t must leave the set of s here, or subtree would
    // find it under both. Its place in r's range stays and is skipped there.
    if (const auto children = moved_children_.find(*moved->second); children != moved_children_.end()) {
      children->second.erase(moved->first);
      if (children->second.empty()) moved_children_.erase(children);
    }
  }
  // The held view may point into the string freed here, so it must not be read from this line on.
  moved->second.reset();
  if (parent != nullptr) {
    moved->second = *parent;
    auto children = moved_children_.find(*parent);
    if (children == moved_children_.end()) children = moved_children_.emplace(*parent, TextSet{}).first;
    children->second.emplace(id);
  }
  // Past a share of the objects read again, reading them whole is cheaper than looking past them.
  if (moved_.size() > 32 + links_.size() / 8) rebuild(state);
}

IdSet ObjectChildrenIndex::subtree(std::span<const std::string> ids) const {
  IdSet found(ids.begin(), ids.end());
  std::vector<std::string_view> pending(ids.begin(), ids.end());
  // Only an id new to the result is queued, which ends a parent cycle: with a under b and b under
  // a, starting from a takes b and then finds a already taken. The queued view is of the result's
  // own string.
  const auto take = [&](std::string_view child) {
    if (const auto [taken, added] = found.emplace(child); added) pending.push_back(*taken);
  };
  while (!pending.empty()) {
    const std::string_view id = pending.back();
    pending.pop_back();
    const auto below = std::lower_bound(parents_.begin(), parents_.end(), id,
                                        [this](const Parent& parent, std::string_view wanted) { return text(parent.id) < wanted; });
    if (below != parents_.end() && text(below->id) == id) {
      for (std::uint32_t k = below->begin; k < below->end; ++k) {
        const std::string_view child = text(links_[children_[k]].id);
        // An object read again hangs where moved_ says.
        if (!moved_.empty() && moved_.contains(child)) continue;
        take(child);
      }
    }
    // Looked up apart from the ranges, because a parent that gained its first child by a refresh
    // has no entry in parents_.
    if (!moved_children_.empty())
      if (const auto moved = moved_children_.find(id); moved != moved_children_.end())
        for (const std::string& child : moved->second) take(child);
  }
  return found;
}

IdSet ObjectChildrenIndex::subtree(std::string_view id) const {
  const std::string one(id);
  return subtree(std::span<const std::string>(&one, 1));
}

bool ObjectChildrenIndex::within(std::string_view ancestor, std::string_view id) const {
  // Each step moves to a parent; more steps than objects held means a cycle.
  const std::size_t limit = links_.size() + moved_.size();
  std::string_view current = id;
  // The bound is inclusive because a chain of n links names n + 1 ids: c under b, b under a and a
  // under r takes four comparisons to reach r.
  for (std::size_t steps = 0; steps <= limit; ++steps) {
    if (current == ancestor) return true;
    const std::optional<std::string_view> parent = parent_of(current);
    if (!parent) return false;
    current = *parent;
  }
  return false;
}

// Folds both layers into one map, so that an index refreshed after a move compares equal to one
// rebuilt after it. The views point into this index.
std::map<std::string_view, std::string_view> ObjectChildrenIndex::all_links() const {
  std::map<std::string_view, std::string_view> all;
  for (const Link& link : links_) all.emplace_hint(all.end(), text(link.id), text(link.parent));
  for (const auto& [id, parent] : moved_) {
    if (parent)
      all.insert_or_assign(id, *parent);
    else
      all.erase(id);
  }
  return all;
}

bool ObjectChildrenIndex::operator==(const ObjectChildrenIndex& other) const { return all_links() == other.all_links(); }

// Adds to what earlier calls heard. Once all is set the gathered ids no longer matter, as apply
// then reads everything.
void ObjectParentWrites::hear(const StateWriteNotes::Written& written) {
  if (all) return;
  // A work that may write the document names each object before it writes it; the objects map
  // named as a member of the document, or the document replaced, may have changed any of them.
  if (written.replaced.contains("document")) {
    all = true;
    return;
  }
  if (const auto own = written.document_entries.find("document");
      own != written.document_entries.end() && own->second.contains("objects")) {
    all = true;
    return;
  }
  if (const auto stored = written.document_entries.find("objects"); stored != written.document_entries.end())
    ids.insert(stored->second.begin(), stored->second.end());
  for (std::string_view key : parent_maps) {
    if (written.replaced.contains(key)) {
      all = true;
      return;
    }
    // The id is enough; the value before the write is not needed, since refresh compares the state
    // with what the index holds.
    if (const auto entries = written.entries.find(key); entries != written.entries.end())
      for (const auto& [id, before] : entries->second) ids.insert(id);
  }
}

// The state must already hold the writes, because each refresh reads the parent from it. If one
// refresh rebuilds the index, the remaining ids find their parents unchanged and return early.
void ObjectParentWrites::apply(ObjectChildrenIndex& index, const Json& state) {
  if (all)
    index.rebuild(state);
  else
    for (const std::string& id : ids) index.refresh(state, id);
  *this = none();
}

const ObjectChildrenIndex* kept_object_children(const Json& state) {
  return ObjectChildrenInUse::first_answer(
      [&](ObjectChildrenKeeper& keeper) { return keeper.object_children_of(state); });
}

IdSet effective_subtree(const Json& state, std::span<const std::string> ids) {
  if (const ObjectChildrenIndex* kept = kept_object_children(state)) return kept->subtree(ids);
  return EffectiveParentWalk(state).subtree(ids);
}

IdSet effective_subtree(const Json& state, std::string_view id) {
  const std::string one(id);
  return effective_subtree(state, std::span<const std::string>(&one, 1));
}

const ObjectChildrenIndex* EffectiveTree::kept() const {
  // A separate flag marks the lookup as done, since null is a valid answer that should not be
  // asked for again.
  if (!looked_) {
    kept_ = kept_object_children(state_);
    looked_ = true;
  }
  return kept_;
}

bool EffectiveTree::within(std::string_view ancestor, std::string_view id) const {
  const ObjectChildrenIndex* index = kept();
  return index != nullptr ? index->within(ancestor, id) : walk_.within(ancestor, id);
}

IdSet EffectiveTree::subtree(std::span<const std::string> ids) const {
  const ObjectChildrenIndex* index = kept();
  return index != nullptr ? index->subtree(ids) : walk_.subtree(ids);
}

IdSet EffectiveTree::subtree(std::string_view id) const {
  const std::string one(id);
  return subtree(std::span<const std::string>(&one, 1));
}

namespace {

bool has_entries(const Json& value) { return value.is_object() && !value.empty(); }

}  // namespace

// The kept index follows effective parents, which a runtime entry may change: an object stored
// under r but moved to s at runtime must still be found below r here. An empty runtime or spawned
// map changes nothing and does not rule the index out.
IdSet stored_subtree(const Json& state, std::string_view id) {
  if (!has_entries(member_or_null(state, "runtime_spawned")) && !has_entries(member_or_null(state, "runtime_objects")))
    if (const ObjectChildrenIndex* kept = kept_object_children(state)) return kept->subtree(id);
  return ObjectParentIndex(member_or_null(state, "document")).subtree(id);
}

}  // namespace vornakel::domain
